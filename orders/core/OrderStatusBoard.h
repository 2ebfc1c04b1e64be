#pragma once

// The order status board for customers (a WebSocket server of the kitchen
// display). The kitchen-display subsystem implements it; until one is
// plugged in there is no board, and the order status screen stays hidden.
class OrderStatusBoard
{
public:
    virtual ~OrderStatusBoard() = default;
    // Whether the board started (it starts when cookreadytoscreen is "1").
    virtual bool running() const = 0;
    // Sends the current order statuses to the board.
    virtual void send_board() = 0;
};
