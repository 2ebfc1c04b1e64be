/*
 * Backs the cash desk screen. It keeps the filtered order list and the selected order, and carries
 * out shift opening and closing, X, Z and total reports, the shift note, and viewing, paying and
 * prepaying an order. Work done elsewhere comes through CashDeskHooks; when a hook is empty, the
 * action shows a not-yet-available text instead. The selection is held as an order id, so it
 * survives a refresh that reorders rows. Closing checks the guards, may print the Z report, closes
 * the shift, may print the total report and shows a summary.
 */
#include "CashDesk.h"

#include "AppContext.h"
#include "DeviceLinks.h"
#include "Rights.h"
#include "ShiftRegisters.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <utility>

QString not_available_text()
{
    return QStringLiteral("Эта функция появится в следующем обновлении программы.");
}

CashDesk::CashDesk(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode)
    : ctx_(ctx), hooks_(hooks), shifts_(ctx), cashier_mode_(cashier_mode)
{
    // The registers' table is made here, outside any transaction, so that
    // the documents of the shift can be noted in it.
    if (cashier_mode_)
        ShiftRegisters(ctx_).prepare();
}

// Marks the list as new, so the next refresh() selects its first row when the old selection is not
// in it.
void CashDesk::set_filter(DeskFilter filter)
{
    filter_ = filter;
    new_list_ = true;
}

bool CashDesk::refresh()
{
    if (!load_desk_orders(ctx_, filter_, rows_))
        return false;
    // std::exchange reads and clears the flag, so only the first successful refresh after a filter
    // change picks the first row; later refreshes that lose the selected order leave order 0,
    // nothing selected. A failed load keeps the flag.
    const bool first_read = std::exchange(new_list_, false);
    if (selected_row() < 0)
        selected_order_ = first_read && !rows_.isEmpty() ? rows_.first().order_id : 0;
    return true;
}

int CashDesk::selected_row() const
{
    // Linear search by order id; -1 when nothing is selected or the order has left the list.
    if (selected_order_ == 0)
        return -1;
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_.at(r).order_id == selected_order_)
            return r;
    return -1;
}

const DeskOrderRow* CashDesk::selected() const
{
    const int row = selected_row();
    return row < 0 ? nullptr : &rows_.at(row);
}

// A row outside the list clears the selection.
void CashDesk::select_row(int row) { selected_order_ = row >= 0 && row < rows_.size() ? rows_.at(row).order_id : 0; }

QString CashDesk::employee_caption() const { return QStringLiteral("Сотрудник: ") + ctx_.run().employee_name; }

bool CashDesk::open_shift()
{
    // Opening goes ahead only when change_status() is 1; close treats 0 as an open shift.
    if (shifts_.change_status() != 1) {
        ctx_.port().show_message(QStringLiteral("Смена уже открыта!"));
        return false;
    }
    if (!ctx_.port().ask_yes_no(QStringLiteral("Хотите открыть смену?")))
        return false;
    return shifts_.open_change();
}

// Every local guard runs before any Z report: a fiscal day closed for a
// shift that then refuses to close cannot be undone. They are read again
// after the question, which may have waited a long time, and once more by
// the close itself, under the shift's lock.
bool CashDesk::ready_to_close(const QString& question)
{
    if (shifts_.change_status() != 0) {
        ctx_.port().show_message(QStringLiteral("Смена уже закрыта!"));
        return false;
    }
    return shifts_.can_close() && ctx_.port().ask_yes_no(question) && shifts_.can_close();
}

bool CashDesk::close_shift()
{
    if (!ready_to_close(QStringLiteral("Хотите закрыть смену?")))
        return false;
    const WorkplaceSettings& w = ctx_.workplace();
    CloseSummary summary;
    // The Z report prints only when the workplace uses a fiscal register and asks for it on close;
    // a failed Z report stops before the shift is touched.
    if (w.use_FR == 1 && w.zreportonclose == 1 && !z_report(summary))
        return false;
    return finish_close(summary);
}

bool CashDesk::web_z_report_and_close()
{
    if (!ready_to_close(QStringLiteral("Хотите закрыть смену WEB-Kassa?")))
        return false;
    CloseSummary summary;
    // The fiscal interface picks the online service by which_fr_use.
    if (ctx_.workplace().use_FR == 1 && !z_report(summary))
        return false;
    return finish_close(summary);
}

bool CashDesk::z_report(CloseSummary& summary)
{
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    // A missing register yields a text that is never "ok", so fiscal is dereferenced below only
    // when it exists.
    const QString answer = fiscal ? fiscal->z_report() : QStringLiteral("фискальный регистратор не подключен");
    if (answer != QLatin1String("ok")) {
        ctx_.port().show_message(QStringLiteral("Ошибка печати Z-Отчета! ") + answer);
        return false;
    }
    summary.z_printed = true;
    summary.z_number = fiscal->last_document_number();
    // The Z report is noted for this register under the current shift, which without_z() reads
    // when the summary is built.
    ShiftRegisters(ctx_).note_z_report(shifts_.change_id());
    return true;
}

bool CashDesk::finish_close(CloseSummary& summary)
{
    // Taken before close_change(), so without_z() later gets the shift that was just closed.
    const int shift = shifts_.change_id();
    if (!shifts_.close_change()) {
        // The Z report cannot be taken back, so the cashier is told the report and the shift
        // disagree.
        if (summary.z_printed)
            ctx_.port().show_message(QStringLiteral("Z-отчет напечатан, но смена не закрыта."));
        return false;
    }
    const QString password = sql::scalar(ctx_.base().dbConnect(),
                                         QStringLiteral("SELECT pwdReportItogoviyReport FROM s_automated_point WHERE id = ?"),
                                         {ctx_.run().idap.get()})
                                 .toString();
    // The total report prints here only when the point has no password for it, empty or the text
    // "Null"; the hook's empty answer means it printed.
    if (password.isEmpty() || password == QLatin1String("Null")) {
        if (!hooks_.total_report)
            ctx_.port().show_message(QStringLiteral("\"Итоговый отчет\": ") + not_available_text());
        else if (!hooks_.total_report(true).isEmpty())
            ctx_.port().show_message(QStringLiteral("Не удалось распечатать \"Итоговый отчет\"!"));
        else
            summary.total_printed = true;
    }
    ctx_.port().show_message(close_summary_text(summary, ShiftRegisters(ctx_).without_z(shift)));
    return true;
}

// Example: Z number 57 and the total report printed, with one register "K1" lacking a Z report,
// gives the closed line, a printed list naming Z-report No. 57 and the total report, and a last
// line listing K1. A z_number of 0 or less prints the Z report without a number.
QString close_summary_text(const CloseSummary& summary, const QStringList& registers_without_z)
{
    QStringList printed;
    if (summary.z_printed)
        printed << (summary.z_number > 0 ? QStringLiteral("Z-отчет № %1").arg(summary.z_number) : QStringLiteral("Z-отчет"));
    if (summary.total_printed)
        printed << QStringLiteral("\"Итоговый отчет\"");
    QString text = QStringLiteral("Смена закрыта.\r\n")
        + (printed.isEmpty() ? QStringLiteral("Отчеты не печатались.")
                             : QStringLiteral("Напечатано: ") + printed.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (!registers_without_z.isEmpty())
        text += QStringLiteral("\r\nZ-отчет не снят на кассах этой смены: ") + registers_without_z.join(QStringLiteral(", "))
            + QLatin1Char('.');
    return text;
}

// Leaving is allowed unless a sync hook exists and reports a sync running.
bool CashDesk::leave_after_close() const { return !(hooks_.sync_running && hooks_.sync_running()); }

void CashDesk::x_report()
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("view_x_report")))
        return;
    FiscalRegistration* fiscal = ctx_.devices().fiscal;
    const QString answer = fiscal ? fiscal->x_report() : QStringLiteral("фискальный регистратор не подключен");
    if (answer != QLatin1String("ok"))
        ctx_.port().show_message(answer);
}

void CashDesk::total_report()
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("view_total_report"), QStringLiteral("pwdReportItogoviyReport"),
                                        QStringLiteral("\"Итоговый отчет\"")))
        return;
    if (!hooks_.total_report) {
        ctx_.port().show_message(not_available_text());
        return;
    }
    const QString error = hooks_.total_report(false);
    if (!error.isEmpty())
        ctx_.port().show_message(error);
}

void CashDesk::edit_shift_note()
{
    if (shifts_.change_id() == 0) {
        ctx_.port().show_message(QStringLiteral("Смена не открыта!"));
        return;
    }
    const std::optional<QString> old = shifts_.note();
    if (!old)
        return;
    TextRequest request;
    request.caption = QStringLiteral("Примечание к смене");
    request.text = *old;
    request.multi_line = true;
    const std::optional<QString> typed = ctx_.port().edit_text(request);
    if (typed)
        shifts_.save_note(*typed);
}

// Modes passed to the view hook: 0 when no order is given (message shown, nothing opened), 5
// outside cashier mode, 3 when the workplace lets cashiers change orders and this one is open, 2
// otherwise.
int CashDesk::view_mode(const DeskOrderRow* order) const
{
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return 0;
    }
    if (!cashier_mode_)
        return 5;
    if (ctx_.workplace().cash_can_change_order == 1 && order->closed == 0)
        return 3;
    return 2;
}

void CashDesk::view_order(const DeskOrderRow* order)
{
    const int mode = view_mode(order);
    if (mode == 0)
        return;
    if (!hooks_.view_order) {
        ctx_.port().show_message(not_available_text());
        return;
    }
    // Editing from the desk works as in the waiter interface for the call.
    const int interface_code = ctx_.run().interface_code;
    if (mode == 3)
        ctx_.run().interface_code = 3;
    hooks_.view_order(order->order_id, order->client_id, mode);
    // The saved code is put back after the hook returns, in every mode.
    ctx_.run().interface_code = interface_code;
}

void CashDesk::pay(const DeskOrderRow* order)
{
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return;
    }
    if (!hooks_.pay) {
        ctx_.port().show_message(QStringLiteral("Оплата: ") + not_available_text());
        return;
    }
    hooks_.pay(order->order_id);
}

void CashDesk::prepay(const DeskOrderRow* order)
{
    if (!order) {
        ctx_.port().show_message(QStringLiteral("Выберите счет..."));
        return;
    }
    if (!hooks_.prepay) {
        ctx_.port().show_message(QStringLiteral("Предоплата: ") + not_available_text());
        return;
    }
    hooks_.prepay(order->order_id);
    // The filter is set directly rather than through set_filter(), so new_list_ stays clear and
    // the current selection is kept if it is still listed.
    filter_ = DeskFilter::Unpaid;
}
