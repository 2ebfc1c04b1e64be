#pragma once

#include "CashDeskHooks.h"
#include "CashDeskList.h"
#include "ShiftBook.h"

class AppContext;

// What a shift close printed, for the cashier's word afterwards.
struct CloseSummary
{
    bool z_printed = false;
    int z_number = -1; // the register's document number of the Z; -1 unknown
    bool total_printed = false;
};

// "Смена закрыта." with the reports printed and the registers of the shift
// whose fiscal day is still open.
QString close_summary_text(const CloseSummary& summary, const QStringList& registers_without_z);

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
    // A new filter starts a new list: its first read puts the cursor on the
    // chosen order when it is listed, else on the newest one.
    void set_filter(DeskFilter filter);
    const QList<DeskOrderRow>& rows() const { return rows_; }
    // Re-reads the list under the current filter; the old rows stay on failure.
    // The cursor follows the chosen order, never its row: orders saved
    // meanwhile move the rows. An order that left the list leaves nothing
    // chosen, so no payment goes to whatever took its place.
    bool refresh();

    // The order under the cursor; null when none is chosen.
    const DeskOrderRow* selected() const;
    // Its row in rows(); -1 when none.
    int selected_row() const;
    // The cashier put the cursor on a row (-1 or a row past the end: none).
    void select_row(int row);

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
    // The register's Z report; false (said) when it failed.
    bool z_report(CloseSummary& summary);
    // The close itself and what follows it: the total report when the point
    // keeps no password for it, then the cashier is told what was done.
    bool finish_close(CloseSummary& summary);

    AppContext& ctx_;
    CashDeskHooks& hooks_;
    ShiftBook shifts_;
    bool cashier_mode_;
    DeskFilter filter_ = DeskFilter::Unpaid;
    QList<DeskOrderRow> rows_;
    int selected_order_ = 0; // d_order.id under the cursor, 0 none
    bool new_list_ = true;   // the next read is the first of this list
};
