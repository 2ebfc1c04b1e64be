/*
 * Prints a point's documents: pre-bills, paid receipts, kitchen and refusal tickets, and slips for
 * prepayments, deposits, cash operations, requests, QR payments and session barcodes. The print
 * methods open a Document, which serialises documents on one mutex and takes the workplace
 * snapshot w_ that every helper reads. Each document loads a template, fills variables and
 * datasets through Report, and sends the result through output to the printer backend or to a
 * file. Optional blocks run through step, so their failures only reach the error log, while a
 * failed document is reported and a printed one is journalled. With the register used as a
 * printer, pre-bills, receipts and kitchen tickets go out as plain text lines instead.
 */
#include "TDM_PRINT.h"

#include "AppContext.h"
#include "Journals.h"
#include "RegisterTextPrinter.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "money.h"
#include "sql_util.h"
#include "texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>

#include <cmath>

namespace {

// CR LF ends each journal and log line built here, and it also joins the kitchen failures returned
// to the caller.
const QString kCrLf = QStringLiteral("\r\n");
const QString kDashes = QStringLiteral("--------------");

// Holds the connection name that a worker thread set through set_thread_log_connection. journal
// reads it only off the UI thread, and each thread sees its own value.
QThreadStorage<QString> g_thread_log_connection;

bool on_ui_thread()
{
    // Without an application instance this is false, so such calls take the worker-thread paths:
    // no message box, a signal instead, and the thread's own journal connection.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// An invalid moment prints as an empty field rather than as a date.
QString date_time(const QDateTime& moment) { return moment.isValid() ? texts::date_time_text(moment) : QString(); }

// A quantity as people read it: no trailing zeros, never rounded to whole units.
QString quantity(double value, const NumberFormatRules& rules) { return format_number(true, 3, value, rules); }

} // namespace

// When the caller passes no backend, the default one is built. The printer list and the default
// printer name are read from the backend once here and are not refreshed later.
TDM_PRINT::TDM_PRINT(AppContext& ctx, std::unique_ptr<PrinterBackend> printers)
    : ctx_(ctx), work_base_(ctx), printers_(std::move(printers))
{
    if (!printers_) {
        escpos::Options options;
        // The code page setting is used only when escpos knows the name, and it is stored
        // upper-cased. An unknown name leaves the Options default.
        const QString code_page = ctx_.settings().read(QStringLiteral("escpos_codepage"), QStringLiteral("CP866"));
        if (escpos::is_known_code_page(code_page))
            options.code_page = code_page.toUpper();
        printers_ = std::make_unique<PrinterBackend>(options);
    }
    list_prn = printers_->available_printers();
    default_printer_name = printers_->default_printer();
}

bool TDM_PRINT::set_printed_order(int order_id, const QSqlDatabase& db)
{
    return work_base_.set_printed_order(order_id, db);
}

TDM_PRINT::~TDM_PRINT() = default;

// lock_ is initialised from one_document_at_a_time_ before the body runs, so the counter and the
// snapshot change under the mutex. w_ is refreshed only when documents_ goes from 0 to 1, so
// everything read during a document comes from one snapshot.
TDM_PRINT::Document::Document(TDM_PRINT& print) : print_(print), lock_(&print.one_document_at_a_time_)
{
    if (print_.documents_++ == 0)
        print_.w_ = print_.ctx_.workplace_snapshot();
}

// The count drops in the body. lock_ is a member and is released after the body, so no other
// document can start before the count has fallen.
TDM_PRINT::Document::~Document() { --print_.documents_; }

void TDM_PRINT::set_loyalty_texts(const QString& precheck, const QString& check)
{
    // This takes the same mutex as Document, so the texts never change while a pre-bill or receipt
    // is reading them.
    QMutexLocker lock(&one_document_at_a_time_);
    loyalty_precheck_ = precheck;
    loyalty_check_ = check;
}

void TDM_PRINT::set_thread_log_connection(const QString& connection) { g_thread_log_connection.setLocalData(connection); }

QString TDM_PRINT::printer_for_kind(const QString& kind) const
{
    // This reads the snapshot w_, which only a Document refreshes.
    const WorkplaceSettings& w = w_;
    QString name;
    if (kind == QLatin1String("pre"))
        name = w.default_printer;
    else if (kind == QLatin1String("final"))
        name = w.default_printer_final;
    else if (kind == QLatin1String("sub"))
        name = w.default_printer_sub;
    // An unknown kind, or a kind whose printer setting is empty, falls back to the system default
    // read at construction.
    return name.isEmpty() ? default_printer_name : name;
}

// --- small helpers ---------------------------------------------------------------

NumberFormatRules TDM_PRINT::rules_for(const QString& connection) const
{
    NumberFormatRules rules;
    // The settings hold integers, and only the value 1 turns each rule on.
    rules.round_sale = w_.round_sale == 1;
    rules.format_sale = w_.format_sale == 1;
    // The engine comes from the named connection, not from the workplace base, so an order read
    // through that connection is formatted by that connection's rule.
    rules.mysql = sql::engine(QSqlDatabase::database(connection, false)) == QLatin1String("mysql");
    return rules;
}

// The item rows of a pre-bill or receipt as the templates' dataset fields.
ReportDataset TDM_PRINT::item_dataset(const QList<OrderItemRow>& rows, const NumberFormatRules& rules) const
{
    ReportDataset data;
    for (const OrderItemRow& r : rows) {
        // Each item becomes one row map. The price goes through unit_price_text with the count and
        // the sum, the count keeps up to three decimals, amounts keep two, and percentages use
        // general number form.
        data.append({{QStringLiteral("item_name"), r.item_name},
                     {QStringLiteral("price"), unit_price_text(true, r.price, r.count, r.summa, rules)},
                     {QStringLiteral("count"), quantity(r.count, rules)},
                     {QStringLiteral("summa"), money(r.summa, rules)},
                     {QStringLiteral("salesum_inf"), money(r.salesum_inf, rules)},
                     {QStringLiteral("dvs_name"), r.dvs_name},
                     {QStringLiteral("dvs_id"), QString::number(r.dvs_id)},
                     {QStringLiteral("d_inf"), money(r.d_inf, rules)},
                     {QStringLiteral("s_inf"), money(r.s_inf, rules)},
                     {QStringLiteral("disc_p"), texts::general_number(r.disc_p)},
                     {QStringLiteral("serv_p"), texts::general_number(r.serv_p)}});
    }
    return data;
}

// The journal line of a printed pre-bill or receipt: its title, then one line per item.
QString TDM_PRINT::items_journal_text(const QString& title, const QList<OrderItemRow>& rows,
                                      const NumberFormatRules& rules) const
{
    // Example: the title, then Содержимое:, then a line such as "Tea" X 2 for each item, every
    // line ending in CR LF.
    QString text = title + kCrLf + QStringLiteral("Содержимое:") + kCrLf;
    for (const OrderItemRow& r : rows)
        text += quoted(r.item_name) + QStringLiteral(" X ") + quantity(r.count, rules) + kCrLf;
    return text;
}

// The sum before discount and service, the service and the discount of a
// pre-bill or receipt; each block is hidden when its amount is 0.
bool TDM_PRINT::fill_service_and_discount(Report& report, const OrderHeaderRecord& h, const NumberFormatRules& rules,
                                          const QString& clear_sum_block, QString* e) const
{
    bool ok = true;
    // The sum before service and discount is printed only when one of them changes it. Otherwise
    // its label block and memo7 are hidden.
    if (h.service_sum != 0 || h.discount_sum != 0)
        report.set_variable(QStringLiteral("clearsum"), money(h.clear_sum, rules));
    else
        ok = report.set_visible(clear_sum_block, false, e) && report.set_visible(QStringLiteral("memo7"), false, e);
    if (h.service_sum != 0) {
        report.set_variable(QStringLiteral("servicesum"), money(h.service_sum, rules));
        report.set_variable(QStringLiteral("servicepercent"), texts::general_number(h.service_percent) + QLatin1Char('%'));
    } else {
        // ok is placed last so that both set_visible calls still run after an earlier failure,
        // while the false result is kept.
        ok = report.set_visible(QStringLiteral("memo9"), false, e) && report.set_visible(QStringLiteral("memo8"), false, e) && ok;
    }
    // Only a positive discount is shown; zero or a negative amount hides memo10 and memo11.
    if (h.discount_sum > 0) {
        report.set_variable(QStringLiteral("discountsum"), money(h.discount_sum, rules));
        // A discount whose percent is 0 or less prints a single space in the percent field, not
        // 0%.
        report.set_variable(QStringLiteral("discountpercent"),
                            h.discount_percent > 0 ? texts::general_number(h.discount_percent) + QLatin1Char('%')
                                                   : QStringLiteral(" "));
    } else {
        ok = report.set_visible(QStringLiteral("memo10"), false, e) && report.set_visible(QStringLiteral("memo11"), false, e) && ok;
    }
    return ok;
}

QString TDM_PRINT::money(double value, const NumberFormatRules& rules) const
{
    return format_number(false, 2, value, rules);
}

// An amount the caller hands over as text (the slips): the same rule; a text
// that is not a number is printed as it is, with a diagnostic line.
QString TDM_PRINT::money_text(const QString& value, const NumberFormatRules& rules) const
{
    return format_number(false, 2, value, rules, &ctx_.diag_log());
}

// The rules of a document that reads nothing of an order: those of the workplace's database.
NumberFormatRules TDM_PRINT::main_rules() const
{
    NumberFormatRules rules;
    rules.round_sale = w_.round_sale == 1;
    rules.format_sale = w_.format_sale == 1;
    // The engine comes from the workplace base, for slips that have no order connection to ask.
    rules.mysql = ctx_.base().engine() == QLatin1String("mysql");
    return rules;
}

bool TDM_PRINT::load_template(Report& report, const QString& stem, bool has_58, QString* error) const
{
    const QString data_dir = ctx_.paths().data_dir;
    // The narrow variant is loaded only when the caller allows it, the snapshot says 58 mm paper,
    // and a file stem_58 is found. Otherwise the plain stem is loaded, and a failure of that load
    // is the error.
    if (has_58 && w_.paper_58 && !Report::find_template(stem + QStringLiteral("_58"), data_dir).isEmpty())
        return report.load(stem + QStringLiteral("_58"), data_dir, error);
    return report.load(stem, data_dir, error);
}

void TDM_PRINT::log_error(const QString& text)
{
    // The text goes to the error log under this module's tag and to the diagnostic output, but no
    // message is shown.
    ctx_.error_log().append(QStringLiteral("EPrintError"), QStringLiteral("U_DM_PRINT"), text);
    ctx_.diag(text);
}

void TDM_PRINT::report_error(const QString& text)
{
    log_error(text);
    // On a worker thread the caller gets the text back and tells the screens
    // itself (the print queue's job_failed); a signal here would say it twice.
    if (on_ui_thread())
        ctx_.port().show_message(text);
}

void TDM_PRINT::report_side_failure(const QString& text)
{
    log_error(text);
    // Unlike with report_error, this failure is not part of what the caller returns. On a worker
    // thread it is therefore announced through print_failed rather than left to the caller.
    if (on_ui_thread())
        ctx_.port().show_message(text);
    else
        emit print_failed(text);
}

// One block of a document: a failure goes to the error log and the document goes on.
void TDM_PRINT::step(const QString& message, const std::function<bool(QString*)>& action)
{
    QString error;
    // A false result is only logged, with the block's message as a prefix. The document still
    // prints and its return value does not change.
    if (!action(&error))
        log_error(message + error);
}

void TDM_PRINT::journal(const QString& text, int type)
{
    // On the UI thread the journal uses its own connection.
    if (on_ui_thread()) {
        ctx_.journals().journal(text, type);
        return;
    }
    // A worker thread has to name its connection first. If that connection is closed or unknown,
    // the entry is lost to a diagnostic line; another thread's connection is never used.
    const QString connection = g_thread_log_connection.hasLocalData() ? g_thread_log_connection.localData() : QString();
    const QSqlDatabase log_db = QSqlDatabase::database(connection, false);
    if (log_db.isOpen())
        ctx_.journals().journal(text, type, log_db);
    else
        ctx_.diag(QStringLiteral("Журнал действий недоступен в потоке печати: ") + text);
}

QString TDM_PRINT::output(Report& report, const QString& printer, const QString& title, const QString& copy_suffix,
                          const QStringList& text_lines)
{
    // The text lines, which only kitchen tickets pass, travel in the job next to the report.
    PrintJob job{&report, text_lines, title};
    // A PDF or XPS printer with save_loc_check: the copy goes straight to a file.
    if (!copy_suffix.isEmpty() && w_.save_loc_check == 1
        && (printer.contains(QLatin1String("pdf"), Qt::CaseInsensitive)
            || printer.contains(QLatin1String("xps"), Qt::CaseInsensitive))) {
        // Only pre-bills and receipts pass a copy_suffix, so the slips always reach the backend.
        // The file is named from an underscore, the clock's time and the suffix, such as
        // _<date>_<time>_Pay.pdf, in a fixed subfolder of the documents folder.
        const QString folder = QDir(ctx_.paths().documents_dir).filePath(QStringLiteral("Zerimo_Check"));
        const QString file = QDir(folder).filePath(
            QStringLiteral("_") + ctx_.clock().now().toString(QStringLiteral("yyyy.MM.dd_HH.mm.ss")) + copy_suffix);
        QString error;
        // An export error becomes the print error, and nothing is sent to the printer.
        return report.export_pdf(file, &error) ? QString() : error;
    }
    return printers_->print(printer, job);
}

void TDM_PRINT::fill_order_header(Report& report, const OrderHeaderRecord& h, bool guests_block)
{
    report.set_variable(QStringLiteral("restname"), h.rest_name);
    report.set_variable(QStringLiteral("numschet"), QString::number(h.id_out));
    report.set_variable(QStringLiteral("dtdate"), date_time(h.dt_open));
    report.set_variable(QStringLiteral("waiter"), h.employee_name);
    report.set_variable(QStringLiteral("client"), h.client_name);
    // This is computed once so the guest block can depend on it: guests are shown only at a table.
    const bool table = h.has_table();
    step(QStringLiteral("Произошла ошибка при печати стола! "), [&](QString* e) {
        report.set_variable(QStringLiteral("table"), table ? h.table_name : QString());
        return report.set_visible(QStringLiteral("memo19"), table, e) && report.set_visible(QStringLiteral("memo27"), table, e);
    });
    if (!guests_block)
        return;
    step(QStringLiteral("Произошла ошибка при печати количества гостей! "), [&](QString* e) {
        // The guest count prints only when the setting is 1 and the order has a table. Otherwise
        // memo36 and memo37 are hidden and the variable is left empty.
        const bool guests = w_.print_guest_count == 1 && table;
        report.set_variable(QStringLiteral("guest_count"), guests ? QString::number(h.guest_count) : QString());
        return report.set_visible(QStringLiteral("memo36"), guests, e) && report.set_visible(QStringLiteral("memo37"), guests, e);
    });
}

// --- pre-bill and paid receipt -----------------------------------------------------

QString TDM_PRINT::print_order(int order_id, const QString& connection, bool print_note)
{
    // The Document is held for the whole call. It keeps other documents out and fixes w_ before
    // anything reads it.
    Document document(*this);
    const WorkplaceSettings& w = w_;
    // For interface code 4 with not_print_precheck_ff set, the pre-bill is skipped. The empty
    // return counts as success, and no journal entry is written.
    if (ctx_.run().interface_code == 4 && w.not_print_precheck_ff)
        return {};
    // With which_fr_use 2 or 3 and the register used as a printer, the pre-bill is printed as text
    // on the register. Its errors are returned without report_error and without a journal entry.
    if ((w.which_fr_use == 2 || w.which_fr_use == 3) && w.useFRLikePrinter)
        return print_order_on_ATOL(order_id, connection, QStringLiteral("pre"));

    QString error;
    Report report;
    // A missing header with no error text means the query ran but found no order. That case
    // becomes the error so the caller is told.
    const auto header = build_order_header_sql(order_id, connection, &error);
    if (!header) {
        if (error.isEmpty())
            error = QStringLiteral("Счет %1 не найден").arg(order_id);
    } else if (load_template(report, QStringLiteral("schet"), true, &error)) {
        const OrderHeaderRecord& h = *header;
        const NumberFormatRules rules = rules_for(connection);
        fill_order_header(report, h, true);

        step(QStringLiteral("Произошла ошибка при печати сервисных сумм! "),
             [&](QString* e) { return fill_service_and_discount(report, h, rules, QStringLiteral("memo1"), e); });
        step(QStringLiteral("Произошла ошибка при печати суммы! "), [&](QString* e) {
            // A template without memo222 always gets the full total.
            if (!report.has_object(QStringLiteral("memo222"))) {
                report.set_variable(QStringLiteral("totalsum"), money(h.total_sum, rules));
                return true;
            }
            // A partly paid order prints the rest: a total of 1000 with 300 from the client gives
            // sumfromclient 300 and totalsum 700. An order paid with nothing, or in full, prints
            // the full total and hides memo222 and memo266.
            if (h.total_sum > h.sum_from_client && h.sum_from_client != 0) {
                report.set_variable(QStringLiteral("sumfromclient"), money(h.sum_from_client, rules));
                report.set_variable(QStringLiteral("totalsum"), money(h.total_sum - h.sum_from_client, rules));
                return true;
            }
            report.set_variable(QStringLiteral("totalsum"), money(h.total_sum, rules));
            return report.set_visible(QStringLiteral("memo222"), false, e) && report.set_visible(QStringLiteral("memo266"), false, e);
        });
        report.set_variable(QStringLiteral("infrow"), h.info_string);
        step(QStringLiteral("Произошла ошибка при печати примечания! "), [&](QString*) {
            report.set_variable(QStringLiteral("note"), h.note);
            return true;
        });
        step(QStringLiteral("Произошла ошибка при печати доп информации о клиенте! "), [&](QString* e) {
            QString info;
            bool show = false;
            // The address, phone and extra-info lines are added only when present, and show stays
            // false when all three are empty.
            if (w.preorder_client_inf) {
                if (!h.adr.isEmpty())
                    info += QStringLiteral("Адрес: ") + h.adr + kCrLf;
                if (!h.tel.isEmpty())
                    info += QStringLiteral("Телефон: ") + h.tel + kCrLf;
                if (!h.client_info.isEmpty())
                    info += QStringLiteral("Доп. инф.: ") + h.client_info;
                show = !info.isEmpty();
            }
            if (w.preorder_client_sum) {
                QString failure;
                // This reads the client's accumulated sum for this idap on the order's connection.
                // A failure returns before client_inf is set, and the error is logged through
                // step.
                const double total = sql::scalar(QSqlDatabase::database(connection, false),
                                                 QStringLiteral("SELECT COALESCE(SUM(summa), 0) FROM r_client_sum "
                                                                "WHERE clientid = ? AND idap = ?"),
                                                 {h.client_id, ctx_.run().idap.get()}, nullptr, &failure)
                                         .toDouble();
                if (!failure.isEmpty()) {
                    *e = failure;
                    return false;
                }
                // A zero total adds no line.
                if (total != 0) {
                    info += kCrLf + QStringLiteral("Сумма накоплений клиента: ") + money(total, rules);
                    show = true;
                }
            }
            // An underscore fills the variable when nothing is shown, and memo20 is hidden along
            // with it.
            report.set_variable(QStringLiteral("client_inf"), show ? info : QStringLiteral("_"));
            return report.set_visible(QStringLiteral("memo20"), show, e);
        });
        step(QStringLiteral("Произошла ошибка при печати системы лояльности! "), [&](QString* e) {
            if (!report.has_object(QStringLiteral("MemoLoyalty")))
                return true;
            // The stored pre-bill text prints only when one of the two plugins is on. A template
            // without MemoLoyalty skips the block.
            const bool show = (w.tuvis_plg || w.smartplaza_plg) && !loyalty_precheck_.isEmpty();
            report.set_variable(QStringLiteral("loyalty"), show ? loyalty_precheck_ : QString());
            return report.set_visible(QStringLiteral("MemoLoyalty"), show, e);
        });

        // With print_note the rows are read together with their notes. A failure of the item
        // query, left in error, stops the print before the dataset and the output.
        const QList<OrderItemRow> rows =
            build_order_items_sql(order_id, print_note ? QStringLiteral("note") : QString(), {}, connection, OrderQueryOptions::from(w), &error);
        if (error.isEmpty()) {
            // When the rows carry more than one distinct discount or service percent, a single
            // header percent would misstate them, so it is blanked. Example: rows at 10% and 0%
            // discount blank discountpercent. This has to follow the service step, because it
            // overwrites that step's values.
            QSet<double> disc, serv;
            for (const OrderItemRow& r : rows) {
                disc.insert(r.disc_p);
                serv.insert(r.serv_p);
            }
            const ReportDataset data = item_dataset(rows, rules);
            if (disc.size() > 1)
                report.set_variable(QStringLiteral("discountpercent"), QStringLiteral(" "));
            if (serv.size() > 1)
                report.set_variable(QStringLiteral("servicepercent"), QStringLiteral(" "));
            report.bind_dataset(QStringLiteral("f_data_set"), data);

            // Pre-bills go to the pre printer, and output may save them as _PrePay.pdf instead.
            error = output(report, printer_for_kind(QStringLiteral("pre")), QStringLiteral("Счет №%1").arg(h.id_out),
                           QStringLiteral("_PrePay.pdf"));
            if (error.isEmpty()) {
                journal(items_journal_text(QStringLiteral("Печать счета на оплату №") + QString::number(h.id_out)
                                               + QStringLiteral(" - ") + w.workplace_name,
                                           rows, rules),
                        8);
                // The audit trail of the order, on the order's own connection
                // (the print queue's thread has its own).
                ctx_.journals().audit_action(8, order_id, 0, h.total_sum, QSqlDatabase::database(connection, false));
                // The text is cleared only after the printer took the pre-bill, so a failed print
                // keeps the loyalty text for a retry.
                loyalty_precheck_.clear();
            }
        }
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Печать счета на оплату! ") + error);
    return error;
}

QString TDM_PRINT::print_ord_pay(int order_id, const QString& connection, const QString& return_marker,
                                 bool print_note, const QString& points_text)
{
    Document document(*this);
    const WorkplaceSettings& w = w_;
    // This is the same register-as-text routing as for pre-bills, with the post kind, which adds
    // the client's payment and the change.
    if ((w.which_fr_use == 2 || w.which_fr_use == 3) && w.useFRLikePrinter)
        return print_order_on_ATOL(order_id, connection, QStringLiteral("post"));

    QString error;
    Report report;
    const auto header = build_order_header_sql(order_id, connection, &error);
    if (!header) {
        if (error.isEmpty())
            error = QStringLiteral("Счет %1 не найден").arg(order_id);
    } else if (load_template(report, QStringLiteral("fiscschet"), true, &error)) {
        const OrderHeaderRecord& h = *header;
        const NumberFormatRules rules = rules_for(connection);
        fill_order_header(report, h, true);
        // `waiter` and `dtdate` are the order's employee and opening time;
        // who took the money and when are a receipt's own.
        report.set_variable(QStringLiteral("cashier"), h.pay_employee_name);
        report.set_variable(QStringLiteral("dtpay"), date_time(h.dt_close));
        step(QStringLiteral("Ошибка шаблона: "), [&](QString* e) {
            report.set_variable(QStringLiteral("typepay"), h.pay_name);
            // A payment name longer than 20 characters shrinks Memo26 to size 4; shorter names
            // keep the template's size.
            return h.pay_name.size() <= 20 || report.set_font_size(QStringLiteral("Memo26"), 4, e);
        });
        step(QStringLiteral("Произошла ошибка при печати системы лояльности! "), [&](QString* e) {
            if (!report.has_object(QStringLiteral("MemoLoyalty")))
                return true;
            // Besides needing a plugin, the block treats a text of "0" as nothing to print.
            const bool show = (w.loyalty_plg || w.tuvis_plg || w.smartplaza_plg) && !loyalty_check_.isEmpty()
                              && loyalty_check_ != QLatin1String("0");
            report.set_variable(QStringLiteral("loyalty"), show ? loyalty_check_ : QString());
            return report.set_visible(QStringLiteral("MemoLoyalty"), show, e);
        });
        step(QStringLiteral("Произошла ошибка при печати списанных баллов "), [&](QString* e) {
            // The caller's points text both fills point_inf and decides whether memo42 and memo43
            // are shown.
            const bool show = !points_text.isEmpty();
            report.set_variable(QStringLiteral("point_inf"), points_text);
            return report.set_visible(QStringLiteral("memo42"), show, e) && report.set_visible(QStringLiteral("memo43"), show, e);
        });
        step(QStringLiteral("Произошла ошибка при печати сервисных сумм! "),
             [&](QString* e) { return fill_service_and_discount(report, h, rules, QStringLiteral("memo28"), e); });
        step(QStringLiteral("Произошла ошибка при печати суммы! "), [&](QString*) {
            report.set_variable(QStringLiteral("totalsum"), money(h.total_sum, rules));
            report.set_variable(QStringLiteral("sumfromclient"), money(h.sum_from_client, rules));
            report.set_variable(QStringLiteral("cash"), money(h.cash, rules));
            return true;
        });
        step(QStringLiteral("Произошла ошибка при печати НДС! "), [&](QString* e) {
            const bool tax = w.print_tax == 1;
            if (tax) {
                // The tax is taken out of the gross total as total × p / (100 + p), rounded half
                // to even at two decimals. Example: a total of 1120 at 12% gives 1120 / 112 × 12 =
                // 120.00.
                const double percent = w.tax_percent;
                report.set_variable(QStringLiteral("tax"),
                                    money(round_half_even(h.total_sum / (100 + percent) * percent, 2), rules));
                report.set_variable(QStringLiteral("tax_percent"), texts::general_number(percent));
            }
            return report.set_visible(QStringLiteral("memo22"), tax, e) && report.set_visible(QStringLiteral("memo29"), tax, e);
        });
        report.set_variable(QStringLiteral("infrow"), h.info_string);
        step(QStringLiteral("Произошла ошибка при печати примечания! "), [&](QString*) {
            report.set_variable(QStringLiteral("note"), h.note);
            return true;
        });
        step(QStringLiteral("Ошибка при печати штрихкода счета! "), [&](QString* e) {
            report.set_variable(QStringLiteral("barcode"), h.barcode);
            // The barcode variable is always set. A template without barcode1 skips the graphic
            // without an error.
            return !report.has_object(QStringLiteral("barcode1")) || report.set_barcode(QStringLiteral("barcode1"), h.barcode, e);
        });
        step(QStringLiteral("Ошибка при попытке напечатать информаци об ОФД Web Kassa!") + kCrLf, [&](QString* e) {
            // The block applies only when use_FR is 1 and which_fr_use is 99. The fiscal number
            // comes from the order and the other fields from options stored on the order's
            // connection. memoOFD is toggled only when the template has it.
            const bool ofd = w.use_FR == 1 && w.which_fr_use == 99;
            if (ofd) {
                TDM_BASE& base = ctx_.base();
                const QSqlDatabase db = QSqlDatabase::database(connection, false);
                report.set_variable(QStringLiteral("ofd_number"), h.ofd_number);
                report.set_variable(QStringLiteral("ofd_dt"), base.get_option(QStringLiteral("web_kassa_last_time"), {}, db));
                report.set_variable(QStringLiteral("ink"), base.get_option(QStringLiteral("web_kassa_ink"), {}, db));
                report.set_variable(QStringLiteral("rnk"), base.get_option(QStringLiteral("web_kassa_rnk"), {}, db));
                report.set_variable(QStringLiteral("znk"), base.get_option(QStringLiteral("web_kassa_factory_number"), {}, db));
                report.set_variable(QStringLiteral("bin"), base.get_option(QStringLiteral("web_kassa_bin"), {}, db));
            }
            return !report.has_object(QStringLiteral("memoOFD")) || report.set_visible(QStringLiteral("memoOFD"), ofd, e);
        });

        const QList<OrderItemRow> rows =
            build_order_items_sql(order_id, print_note ? QStringLiteral("note") : QString(), return_marker, connection, OrderQueryOptions::from(w), &error);
        if (error.isEmpty()) {
            const ReportDataset data = item_dataset(rows, rules);
            report.bind_dataset(QStringLiteral("f_data_set"), data);
            // Receipts go to the final printer, and output may save them as _Pay.pdf instead.
            error = output(report, printer_for_kind(QStringLiteral("final")), QStringLiteral("Чек №%1").arg(h.id_out),
                           QStringLiteral("_Pay.pdf"));
            if (error.isEmpty()) {
                journal(items_journal_text(QStringLiteral("Печать счета об оплате №") + QString::number(h.id_out)
                                               + QStringLiteral(" - ") + w.workplace_name,
                                           rows, rules),
                        12);
                // As with the pre-bill, the text is cleared only after a successful print.
                loyalty_check_.clear();
            }
        }
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Печать счета об оплате! ") + error);
    return error;
}

// --- kitchen and refusal tickets ---------------------------------------------------

QString TDM_PRINT::print_sub_ord(int order_id, const QString& connection, const QString& kind)
{
    Document document(*this);
    // Any kind other than sub prints a refusal ticket. The failures from all kitchen printers come
    // back joined and are reported once here.
    const QString error = print_kitchen_ticket(order_id, connection, kind != QLatin1String("sub"));
    if (!error.isEmpty())
        report_error(QStringLiteral("Произошла ошибка при печати подзаказника\\отказника, предупредите повара! ") + error);
    return error;
}

// The printer a kitchen ticket goes to: its system name, else the name after
// the last backslash of a network name, else the "sub" printer.
QString TDM_PRINT::resolve_kitchen_printer(const QString& sysname)
{
    // The printer is found in three tries. Example: a network name \\host\Kitchen that the backend
    // does not know is retried as Kitchen, and if that is unknown too the sub printer is used.
    // Each miss is written to the error log.
    if (printers_->knows(sysname))
        return sysname;
    log_error(QStringLiteral("Принтер: ") + quoted(sysname) + QStringLiteral(" не найден в системе!"));
    QString name = sysname;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        name = name.mid(slash + 1);
        log_error(QStringLiteral("Попытка найти принтер:") + quoted(name) + QStringLiteral(" системе!"));
        if (printers_->knows(name))
            return name;
    }
    log_error(QStringLiteral("Использовался принтер по умолчанию! Не найден ") + quoted(name) + QStringLiteral(" в системе!"));
    return printer_for_kind(QStringLiteral("sub"));
}

QStringList TDM_PRINT::kitchen_text_lines(const QStringList& header, const QList<KitchenLineRow>& rows) const
{
    QStringList lines = header;
    // Starting at -1 makes the first row always open a section. A dashed header with the dvs name
    // is added each time dvs_id changes, so rows of one dvs share a header only when they arrive
    // together.
    int dvs = -1;
    int number = 0;
    for (const KitchenLineRow& r : rows) {
        if (r.dvs_id != dvs) {
            lines << kDashes << r.dvs_name << kDashes;
            dvs = r.dvs_id;
        }
        // The numbers keep running across sections. Each item takes two lines: the name with its
        // note, then the count.
        lines << QString::number(++number) + QStringLiteral(") ") + r.item_name + r.note;
        lines << QStringLiteral("Кол-во: ") + texts::general_number(r.count);
    }
    lines << kDashes << QStringLiteral("Сформировано ")
                            + ctx_.settings().read(QStringLiteral("print_site_mark"), QStringLiteral("zerimo.kz"));
    return lines;
}

QString TDM_PRINT::print_kitchen_ticket(int order_id, const QString& connection, bool refusal)
{
    const WorkplaceSettings& w = w_;
    QString error;
    const auto header = build_kitchen_header_sql(order_id, connection, &error);
    if (!header)
        return error; // nothing waits for the kitchen, or the database failed
    const KitchenHeaderRecord& h = *header;

    // These header lines for the plain-text ticket are shared by all of the order's kitchen
    // printers.
    const QStringList text_header{
        (refusal ? QStringLiteral("Отказник для №: ") : QStringLiteral("Подзаказник для №: ")) + QString::number(h.id_out),
        QStringLiteral("Дата: ") + date_time(h.item_dt), QStringLiteral("Сотрудник: "), QStringLiteral(" ") + h.employee_name,
        QStringLiteral("Стол: ") + h.table_name};

    // If the order's kitchen printers cannot be listed, the ticket stops before anything prints.
    const QList<KitchenPrinter> targets = kitchen_printers_of_order(order_id, connection, &error);
    if (!error.isEmpty())
        return error;
    const OrderQueryOptions options = OrderQueryOptions::from(w);
    const NumberFormatRules rules = rules_for(connection);
    QStringList failures;
    QString journal_lines;
    // Each kitchen printer gets its own ticket holding only its lines. A failure at one printer is
    // collected, and the loop goes on to the next.
    for (const KitchenPrinter& target : targets) {
        // Refusal lines are read with the order query options; kitchen lines are read without
        // them.
        const QList<KitchenLineRow> rows = refusal ? build_refusal_lines_sql(order_id, target.id, connection, options, &error)
                                                   : build_kitchen_lines_sql(order_id, target.id, connection, &error);
        if (!error.isEmpty()) {
            failures << error;
            error.clear();
            continue;
        }
        // A printer with no lines gets no ticket and no journal lines.
        if (rows.isEmpty())
            continue;

        Report report;
        if (!load_template(report, refusal ? QStringLiteral("unsubschet") : QStringLiteral("subschet"), true, &error)) {
            failures << error;
            error.clear();
            continue;
        }
        report.set_variable(QStringLiteral("numschet"), QString::number(h.id_out));
        report.set_variable(QStringLiteral("dtdate"), date_time(h.item_dt));
        report.set_variable(QStringLiteral("waiter"), h.employee_name);
        // With sub_order_emp_client, the waiter variable is overwritten with the client's name,
        // and memo16's label is changed to match.
        if (w.sub_order_emp_client) {
            step(QStringLiteral("Ошибка шаблона: "), [&](QString* e) {
                report.set_variable(QStringLiteral("waiter"), h.client_name);
                return report.set_object_text(QStringLiteral("memo16"), QStringLiteral("Клиент:"), e);
            });
        }
        const bool table = h.has_table();
        step(QStringLiteral("Произошла ошибка при печати стола! "), [&](QString* e) {
            report.set_variable(QStringLiteral("table"), table ? h.table_name : QString());
            return report.set_visible(QStringLiteral("memo19"), table, e) && report.set_visible(QStringLiteral("memo27"), table, e);
        });
        step(QStringLiteral("Произошла ошибка при печати количества гостей! "), [&](QString* e) {
            const bool guests = w.print_guest_count == 1 && table;
            report.set_variable(QStringLiteral("guest_count"), guests ? QString::number(h.guest_count) : QString());
            return report.set_visible(QStringLiteral("memo36"), guests, e) && report.set_visible(QStringLiteral("memo37"), guests, e);
        });
        ReportDataset data;
        QList<int> line_ids;
        for (const KitchenLineRow& r : rows) {
            data.append({{QStringLiteral("item_name"), r.item_name},
                         {QStringLiteral("price"), format_number(true, 2, r.price, rules)},
                         {QStringLiteral("count"), texts::general_number(r.count)},
                         {QStringLiteral("dvs_name"), r.dvs_name},
                         {QStringLiteral("dvs_id"), QString::number(r.dvs_id)},
                         {QStringLiteral("dt"), date_time(r.dt)},
                         {QStringLiteral("note"), r.note},
                         {QStringLiteral("printed"), QString::number(r.printed)}});
            // This collects the t_order ids behind each row, which are the lines marked as printed
            // below.
            line_ids << r.line_ids;
        }
        report.bind_dataset(QStringLiteral("f_data_set"), data);
        const QStringList text = kitchen_text_lines(text_header, rows);

        QString failure;
        // With the register used as a printer, every kitchen ticket goes to the register as text,
        // whatever printer the target names.
        if (w.useFRLikePrinter)
            failure = print_sub_ord_on_ATOL(text);
        else
            failure = output(report, resolve_kitchen_printer(target.sysname),
                             QStringLiteral("Подзаказник №%1 %2").arg(h.id_out).arg(target.name), {}, text);
        if (!failure.isEmpty()) {
            // The lines stay unprinted: the next ticket carries them.
            failures << target.name + QStringLiteral(": ") + failure;
            continue;
        }

        // Exactly the lines that were on this ticket, in one statement, now that the printer took it.
        QStringList marks;
        QVariantList values;
        // One placeholder is added per id. Example: ids 5 and 7 give IN (?,?) AND orderid = ? with
        // the values 5, 7 and order_id, and the orderid clause keeps the update inside this order.
        for (int id : line_ids) {
            marks << QStringLiteral("?");
            values << id;
        }
        values << order_id;
        QString update_error;
        if (!sql::exec(QSqlDatabase::database(connection, false),
                       QStringLiteral("UPDATE t_order SET printed = 1 WHERE id IN (") + marks.join(QLatin1Char(','))
                           + QStringLiteral(") AND orderid = ?"),
                       values, &update_error)) {
            // The ticket did print, so this failure is not in the returned text, and
            // report_side_failure makes it seen. The lines stay unmarked.
            report_side_failure(QStringLiteral("Не получилось установить флаг ") + quoted(QStringLiteral("распечатан"))
                         + QStringLiteral(" у товаров при печати подзаказника! ") + kCrLf + update_error);
        }
        // Journal lines are kept only for tickets that reached a printer.
        for (const KitchenLineRow& r : rows)
            journal_lines += quoted(r.item_name) + QStringLiteral(" X ") + texts::general_number(r.count) + QStringLiteral("; ")
                             + r.dvs_name + kCrLf;
    }
    // One journal entry covers all of the order's printers, and it is written only when at least
    // one ticket printed.
    if (!journal_lines.isEmpty()) {
        journal(QStringLiteral("Печать подзаказника счета №") + QString::number(h.id_out) + kCrLf
                    + QStringLiteral("Содержимое: ") + kCrLf + journal_lines,
                9);
    }
    // The result is empty when every ticket printed or none was needed; otherwise it has one line
    // per failure.
    return failures.join(kCrLf);
}

// --- text documents on a register used as a printer ------------------------------

QString TDM_PRINT::print_sub_ord_on_ATOL(const QStringList& lines)
{
    // With no register connected, or with a status that is not good, nothing prints and that text
    // is returned. Only a reply of "ok" counts as success; any other reply is returned as the
    // error.
    if (!register_printer_)
        return QStringLiteral("Не подключен ФР для печати как на принтере");
    const QString status = register_printer_->status();
    if (!RegisterTextPrinter::status_good(status))
        return status;
    const QString result = register_printer_->print_lines(lines + QStringList{QString(), QString(), QString()});
    return result == QLatin1String("ok") ? QString() : result;
}

QStringList TDM_PRINT::order_text_lines(const OrderHeaderRecord& h, const QList<OrderItemRow>& rows,
                                        const QString& kind) const
{
    // The text lines take rounding from round_sale only, and the other two rules stay false.
    const NumberFormatRules rules{w_.round_sale == 1, false, false};
    QStringList lines{h.rest_name,
                      kDashes,
                      QStringLiteral("Счет №: ") + QString::number(h.id_out),
                      kDashes,
                      QStringLiteral("Дата: ") + date_time(h.dt_open),
                      QStringLiteral("Сотрудник: "),
                      QStringLiteral(" ") + h.employee_name,
                      QStringLiteral("Клиент: "),
                      QStringLiteral(" ") + h.client_name,
                      kDashes,
                      QStringLiteral("Товар"),
                      QStringLiteral("Цена*Кол-во=Сумма"),
                      kDashes};
    int number = 0;
    for (const OrderItemRow& r : rows) {
        const QString name = QString::number(++number) + QStringLiteral(") ") + r.item_name;
        // Long names are cut into lines of 32 characters: a 40-character name gives one line of 32
        // and one of 8.
        for (qsizetype at = 0; at < name.size(); at += 32)
            lines << name.mid(at, 32);
        // Counts and sums print as absolute values, so a negative row shows without its minus
        // sign.
        lines << quantity(std::fabs(r.count), rules) + QStringLiteral(" x ") + format_number(true, 2, r.price, rules)
                     + QStringLiteral(" = ") + money(std::fabs(r.summa), rules);
    }
    lines << kDashes << QStringLiteral("ВСЕГО: ") + money(h.clear_sum, rules);
    // The service and discount lines appear only with a positive percentage, so an amount with 0%
    // is left out of the text.
    if (h.service_percent > 0)
        lines << QStringLiteral("Обслуживание: ") + texts::general_number(h.service_percent) + QStringLiteral("%:")
                     + money(h.service_sum, rules);
    if (h.discount_percent > 0)
        lines << QStringLiteral("Скидка: ") + texts::general_number(h.discount_percent) + QStringLiteral("%:")
                     + money(h.discount_sum, rules);
    lines << QStringLiteral("ИТОГ: ") + money(h.total_sum, rules);
    // Only the post kind adds the client's payment and the change.
    if (kind == QLatin1String("post"))
        lines << QStringLiteral("СУММА ОТ КЛИЕНТА: ") + money(h.sum_from_client, rules)
              << QStringLiteral("СДАЧА: ") + money(h.cash, rules);
    lines << kDashes << h.info_string << kDashes
          << QStringLiteral("Сформировано ")
                 + ctx_.settings().read(QStringLiteral("print_site_mark"), QStringLiteral("zerimo.kz"));
    return lines;
}

QString TDM_PRINT::print_order_on_ATOL(int order_id, const QString& connection, const QString& kind)
{
    QString error;
    const auto header = build_order_header_sql(order_id, connection, &error);
    // No header and no error text means there is no such order.
    if (!header)
        return error.isEmpty() ? QStringLiteral("Счет %1 не найден").arg(order_id) : error;
    const QList<OrderItemRow> rows =
        build_order_items_sql(order_id, {}, {}, connection, OrderQueryOptions::from(w_), &error);
    if (!error.isEmpty())
        return error;
    // The order is read before the register is checked, so a database failure is reported even
    // when no register is connected.
    if (!register_printer_)
        return QStringLiteral("Не подключен ФР для печати как на принтере");
    const QString status = register_printer_->status();
    if (!RegisterTextPrinter::status_good(status))
        return status;
    const QString result =
        register_printer_->print_lines(order_text_lines(*header, rows, kind) + QStringList{QString(), QString(), QString()});
    return result == QLatin1String("ok") ? QString() : result;
}

// --- slips -------------------------------------------------------------------------

QString TDM_PRINT::printPrepay(int order_id, const QString& connection)
{
    Document document(*this);
    QString error;
    Report report;
    const auto header = build_order_header_sql(order_id, connection, &error);
    if (!header) {
        if (error.isEmpty())
            error = QStringLiteral("Счет %1 не найден").arg(order_id);
    } else if (load_template(report, QStringLiteral("prePay"), false, &error)) {
        const OrderHeaderRecord& h = *header;
        fill_order_header(report, h, true);
        // No column keeps who took a prepayment or when: the slip is printed
        // right after the prepayment is stored, by the employee logged in.
        const QVariant cashier = sql::scalar(QSqlDatabase::database(connection, false),
                                             QStringLiteral("SELECT name FROM s_employee WHERE id = ?"), {ctx_.run().employee_id});
        report.set_variable(QStringLiteral("cashier"), cashier.toString());
        report.set_variable(QStringLiteral("dtpay"), date_time(ctx_.clock().now()));
        report.set_variable(QStringLiteral("typepay"), h.pay_name);
        // sumfromclient is printed in general number form, not through money.
        report.set_variable(QStringLiteral("sumfromclient"), texts::general_number(h.sum_from_client));
        report.set_variable(QStringLiteral("infrow"), h.info_string);
        // The slip passes no copy_suffix, so output always sends it to the printer and never to a
        // file.
        error = output(report, printer_for_kind(QStringLiteral("final")), QStringLiteral("Предоплата №%1").arg(h.id_out), {});
        if (error.isEmpty())
            journal(QStringLiteral("Печать чека об предоплате №") + QString::number(h.id_out) + QStringLiteral(" - ")
                        + w_.workplace_name,
                    8);
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Печать чека об предоплате! ") + error);
    return error;
}

QString TDM_PRINT::print_depositadd(const QString& client_id, const QString& employee_id, const QString& amount,
                                    const QString& connection)
{
    Document document(*this);
    QString error;
    Report report;
    if (load_template(report, QStringLiteral("depositAdd"), true, &error)) {
        const QSqlDatabase db = QSqlDatabase::database(connection, false);
        QString failure;
        // A failure text left by either lookup stops the slip before output. The ids arrive as
        // text and are converted with toInt.
        const QString client =
            sql::scalar(db, QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {client_id.toInt()}, nullptr, &failure)
                .toString();
        const QString employee =
            sql::scalar(db, QStringLiteral("SELECT name FROM s_employee WHERE id = ?"), {employee_id.toInt()}, nullptr,
                        &failure)
                .toString();
        if (!failure.isEmpty()) {
            error = failure;
        } else {
            report.set_variable(QStringLiteral("fio"), client);
            report.set_variable(QStringLiteral("employ"), employee);
            // The amount is formatted by the rules of the deposit's connection.
            report.set_variable(QStringLiteral("depos"), money_text(amount, rules_for(connection)));
            report.set_variable(QStringLiteral("dtime"), texts::date_time_text(ctx_.clock().now()));
            report.set_variable(QStringLiteral("wpoint"), w_.point_name);
            report.set_variable(QStringLiteral("wuser"), w_.workplace_name);
            // Deposit slips go to the pre printer, not the final one.
            error = output(report, printer_for_kind(QStringLiteral("pre")), QStringLiteral("Пополнение депозита"), {});
        }
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Ошибка печати чека пополнения депозита! ") + error);
    return error;
}

QString TDM_PRINT::print_cash_operation(const QString& operation, const QString& organisation,
                                        const QString& type_in_out, const QString& number, const QString& comment,
                                        const QString& employee, const QString& amount, const QString& client)
{
    Document document(*this);
    QString error;
    Report report;
    if (load_template(report, QStringLiteral("cash_in_out"), false, &error)) {
        // Only the operation "add" prints as an intake; every other value prints as a withdrawal.
        report.set_variable(QStringLiteral("type"),
                            operation == QLatin1String("add") ? QStringLiteral("Поступление") : QStringLiteral("Изъятие"));
        report.set_variable(QStringLiteral("org"), organisation);
        report.set_variable(QStringLiteral("type_in_out"), type_in_out);
        report.set_variable(QStringLiteral("number"), number);
        report.set_variable(QStringLiteral("employee"), employee);
        report.set_variable(QStringLiteral("client"), client);
        report.set_variable(QStringLiteral("value"), money_text(amount, main_rules()));
        report.set_variable(QStringLiteral("comment"), comment);
        report.set_variable(QStringLiteral("dt"), texts::date_time_text(ctx_.clock().now()));
        error = output(report, printer_for_kind(QStringLiteral("final")), QStringLiteral("Кассовый ордер"), {});
    }
    // The slip is a courtesy copy: the cash document stands without it.
    if (!error.isEmpty())
        log_error(QStringLiteral("Ошибка печати кассового ордера: ") + error);
    return error;
}

bool TDM_PRINT::print_doc_request(const QString& client, const QString& number, const QString& total,
                                  const ReportDataset& lines)
{
    Document document(*this);
    QString error;
    Report report;
    if (load_template(report, QStringLiteral("doc_request"), false, &error)) {
        report.set_variable(QStringLiteral("numschet"), number);
        report.set_variable(QStringLiteral("client"), client);
        // The current employee is looked up on the main connection, and the request prints with
        // whatever name comes back.
        const QVariant name = sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_employee WHERE id = ?"),
                                          {ctx_.run().employee_id});
        report.set_variable(QStringLiteral("waiter"), name.toString());
        report.set_variable(QStringLiteral("clearsum"), money_text(total, main_rules()));
        report.bind_dataset(QStringLiteral("f_data_set"), lines);
        error = output(report, printer_for_kind(QStringLiteral("final")), QStringLiteral("Заявка №") + number, {});
    }
    if (!error.isEmpty())
        log_error(QStringLiteral("Ошибка печати заявки: ") + error);
    // Failures are only logged and no message is shown; the caller learns the outcome from the
    // bool.
    return error.isEmpty();
}

QString TDM_PRINT::print_qrcode(const QString& payload, const QString& amount)
{
    Document document(*this);
    QString error;
    Report report;
    // A payload that the template's Barcode2D1 rejects stops the slip before the amount is set,
    // and the error is reported.
    if (load_template(report, QStringLiteral("qrPay"), true, &error)
        && report.set_barcode(QStringLiteral("Barcode2D1"), payload, &error)) {
        report.set_variable(QStringLiteral("all_sum"), money_text(amount, main_rules()));
        error = output(report, printer_for_kind(QStringLiteral("pre")), QStringLiteral("Оплата по QR"), {});
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Ошибка печати QR кода (счета на оплату)! ") + error);
    return error;
}

QString TDM_PRINT::print_tarif_barcode(int order_id)
{
    Document document(*this);
    QString error;
    Report report;
    QSqlQuery q(ctx_.base().dbConnect());
    // The session's order is read on the main connection, and columns 1 to 3 are idout, note and
    // barcode.
    if (!sql::exec(q, QStringLiteral("SELECT id, idout, note, barcode FROM d_order WHERE id = ?"), {order_id}, &error)) {
        // error set
    } else if (!q.next()) {
        error = QStringLiteral("Счет %1 не найден").arg(order_id);
    } else if (load_template(report, QStringLiteral("tarif_barcode"), false, &error)) {
        report.set_variable(QStringLiteral("orderid"), q.value(1).toString());
        report.set_variable(QStringLiteral("note"), q.value(2).toString());
        // A barcode the template rejects leaves the error set, and output is skipped.
        if (report.set_barcode(QStringLiteral("BarCode"), q.value(3).toString(), &error))
            error = output(report, printer_for_kind(QStringLiteral("final")), QStringLiteral("Сеанс №") + q.value(1).toString(), {});
    }
    if (!error.isEmpty())
        report_error(QStringLiteral("Ошибка при печати штрихкода сессии! ") + error);
    return error;
}
