#pragma once

#include <QString>
#include <functional>

// What the cashier desk reaches in parts of the program that are built
// elsewhere (payment, reports, returns, moving and splitting orders, the hall
// map, labels, booking, chat, cash document printing). Each hook is filled by
// the part that owns the work; while one is empty the desk says that the
// function is not available yet instead of pretending to do it.
struct CashDeskHooks
{
    // The payment dialog of an order; true when the order was paid.
    std::function<bool(int order_id)> pay;
    // The prepayment of an order; true when a prepayment was taken.
    std::function<bool(int order_id)> prepay;

    // The total report; `at_close` asks for its shift-close variant. An empty
    // answer means it was printed, else the error text.
    std::function<QString(bool at_close)> total_report;
    std::function<void()> other_reports;

    std::function<void(int order_id)> split_order;
    std::function<void(int order_id)> move_items;
    std::function<void()> table_designer;
    std::function<void()> print_labels;
    std::function<void(int order_id)> return_order;
    std::function<void()> booking;
    std::function<void()> chat;
    std::function<void()> deposit_top_up;
    std::function<void()> cash_report;

    // Opens an order in the sales screen in `mode` (2 cashier view, 3 editing
    // as a waiter, 5 hall-administrator view).
    std::function<void(int order_id, int client_id, int mode)> view_order;
    // The stop list screen.
    std::function<void()> stop_list;

    // The cash in/out slip; empty answer when printed, else the error text.
    // `operation` is "add" or "take"; `client` the counterparty's name (may be empty).
    std::function<QString(const QString& operation, const QString& type_in_out, const QString& number,
                          const QString& comment, const QString& amount, const QString& client)>
        print_cash_operation;

    // Whether a full synchronisation runs now (the desk then stays open after
    // closing the shift) and its step to run at once after a close.
    std::function<bool()> sync_running;
    std::function<void()> run_sync_now;
    // The values of this run's last cash document with a counterparty, so a
    // second one with the same values is asked about twice.
    QString previous_cash_operation;

    // Whether the internet answers (cash operations that need the back office).
    std::function<bool()> internet_ok;
};

// The message shown for a function whose part is not built yet.
QString not_available_text();
