#pragma once

#include <QtGlobal>

#include <chrono>

// What the order status board allows a client. The board's port is open to
// the venue's network, so nothing a client sends may hold the till up or
// make it keep unbounded data.
struct BoardLimits
{
    // From the connection to a complete request header (slow senders).
    std::chrono::milliseconds handshake_time{5000};
    // Open connections: boards plus those still sending their request.
    int max_connections = 32;
    // One client message (and frame); boards send only short greetings.
    qint64 max_message = 4096;
    // Messages one client may send in a second; more are dropped, and a
    // client that sends `close_rate` or more in a second is disconnected.
    int message_rate = 10;
    int close_rate = 100;
    // Client messages ask for the picture; those arriving within this time
    // are answered with one refresh.
    std::chrono::milliseconds refresh_delay{200};
    // Output a client has not taken yet; a board that reads nothing is dropped.
    qint64 max_unsent = 1024 * 1024;
};

// Counts one client's messages in one-second windows.
class MessageRate
{
public:
    enum class Verdict { Take, Drop, Close };

    explicit MessageRate(const BoardLimits& limits) : rate_(limits.message_rate), close_rate_(limits.close_rate) {}

    // The verdict on a message arriving at `now_ms` (a monotonic clock).
    // Close is answered once; what the client sends while it is being
    // closed is dropped.
    Verdict on_message(qint64 now_ms);

private:
    int rate_;
    int close_rate_;
    qint64 window_start_ = -1;
    int in_window_ = 0;
    bool closing_ = false;
};
