#pragma once

#include "CashDeskHooks.h"
#include "CashDeskList.h"
#include "ShiftBook.h"

class AppContext;

// The cashier desk without its widgets: its mode and filter, the order list,
// opening and closing the shift with the fiscal Z report, the shift note and
// the way "Просмотр" opens an order. The form forwards its buttons here.
class CashDesk
{
public:
    // `cashier_mode` true for the cashier interface, false for the hall
    // administrator's viewing mode.
    CashDesk(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode);

    bool cashier_mode() const { return cashier_mode_; }
    DeskFilter filter() const { return filter_; }
    void set_filter(DeskFilter filter) { filter_ = filter; }
    const QList<DeskOrderRow>& rows() const { return rows_; }
    // Re-reads the list under the current filter; the old rows stay on failure.
    bool refresh();

    ShiftBook& shifts() { return shifts_; }
    QString employee_caption() const;

    // "Открыть смену": asks, then opens. True when a shift was opened.
    bool open_shift();
    // "Закрыть смену": every local guard first, then the fiscal Z report when
    // the point asks for it, then the close and the total report. True when
    // the shift was closed (the desk then closes unless a sync runs).
    bool close_shift();
    // "Z-Report" of the online fiscal service: the same guards, then its Z
    // report, then the close.
    bool web_z_report_and_close();
    // "X-Report".
    void x_report();
    // "Примечание к смене".
    void edit_shift_note();

    // The sales screen mode "Просмотр" opens an order in; 0 when nothing is
    // selected (after saying so).
    int view_mode(const DeskOrderRow* order) const;
    void view_order(const DeskOrderRow* order);
    void pay(const DeskOrderRow* order);
    void prepay(const DeskOrderRow* order);
    void total_report();

    // Whether the desk should close after a shift close now.
    bool leave_after_close() const;

private:
    // The shift is open, nothing blocks its close, and the cashier says so.
    bool ready_to_close(const QString& question);
    // The close itself and what follows it: the total report when the point
    // keeps no password for it.
    bool finish_close();

    AppContext& ctx_;
    CashDeskHooks& hooks_;
    ShiftBook shifts_;
    bool cashier_mode_;
    DeskFilter filter_ = DeskFilter::Unpaid;
    QList<DeskOrderRow> rows_;
};
