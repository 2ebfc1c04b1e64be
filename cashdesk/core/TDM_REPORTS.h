#pragma once

#include "ReportOutput.h"
#include "number_format.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class AppContext;

// The reports of a shift: the total report, the sales acts, refusals,
// returns, the salon report with the masters' pay, the cash and deposit
// reports from back-office data, and the fiscal X and Z reports.
//
// Each report is built fresh from the local database into a ReportContent
// (variables and datasets as the templates of the "reports" folder name
// them) and handed to the report output. Amounts are summed by the database
// and rounded and formatted here, so both engines print the same figures.
// UI thread, main connection; messages go through the UI port.
class TDM_REPORTS
{
public:
    using FormFields = QList<std::pair<QString, QString>>;
    // Logs in to the back office and posts `fields` to `path`; the answer text
    // (a failure answer when the request failed).
    using BackofficePost = std::function<QString(const QString& path, const FormFields& fields)>;

    TDM_REPORTS(AppContext& ctx, ReportOutput& output, BackofficePost backoffice_post = {});

    // The report dispatcher: "total", "big_akt", "salon", "cash",
    // "refuse_report", "x_rep", "z_rep". `result` is empty, or for the fiscal
    // reports "ok" or the error text. False for an unknown name.
    bool do_report(const QString& name, QString& result);

    // --- the reports: an empty answer when shown or printed, else the error ---
    // `print` sends it to the printer of final documents (the shift close),
    // otherwise it is previewed. change_id 0 is the current shift.
    QString do_total_report(bool print, int change_id = 0);
    QString do_act(bool without_grouping);
    QString big_act();
    QString do_refuses_report();
    QString return_report();
    QString do_salon_report();
    QString do_cash_report();
    QString do_dep_report();

    // The fiscal register's reports by which_fr_use; result "ok" or the error.
    // The device part chooses the register (FiscalRegisters): 0 Shtrih-M,
    // 1 PORT 300 (x_Report_port / z_Report_port: PortRegister::x_report /
    // z_report), 2 and 3 ATOL (x_Report_atol / z_Report_atol:
    // AtolRegister::x_report / z_report), 99 the online fiscal service
    // (x_report_web_kassa / z_report_web_kassa).
    void x_Report(QString& result);
    void z_Report(QString& result);

    // --- the data of each report (tests and the benchmark read them) ---------
    std::optional<ReportContent> total_report_content(int change_id, QString* error);
    std::optional<ReportContent> act_content(bool without_grouping, QString* error);
    std::optional<ReportContent> big_act_content(QString* error);
    std::optional<ReportContent> refuses_content(QString* error);
    std::optional<ReportContent> return_content(QString* error);
    std::optional<ReportContent> salon_content(QString* error);
    std::optional<ReportContent> cash_content(QString* error);
    std::optional<ReportContent> dep_content(QString* error);

    // --- back-office data of the cash and deposit reports --------------------
    // Asks the back office for the cash balances of this workplace's cash
    // desk and keeps them in temp_cash (cash_date := now). False, with the
    // label text in `status`, when nothing arrived. The screen shows
    // "ЗАПРОС ДАННЫХ С СЕРВЕРА..." meanwhile (the request runs off its thread).
    bool refresh_cash_data(QString& status);
    // The same for the deposits of the point, into temp_dep.
    bool refresh_dep_data(QString& status);
    // Stores an answer of get_cash_report_data.php; false when it is a
    // failure answer or a line does not have eight fields.
    bool store_cash_answer(const QString& answer, QString* error);
    bool store_dep_answer(const QString& answer, QString* error);
    // "Дата актуальных данных по кассе:" with the stored time or "НЕТ ДАННЫХ!".
    QString cash_date_label();

    // Whether a back-office answer means that nothing arrived.
    static bool is_failure_answer(const QString& answer);

private:
    QSqlDatabase db() const;
    NumberFormatRules rules() const;
    QString money(double value) const;
    QString quantity(double value) const;
    QString output(const std::optional<ReportContent>& content, const QString& error, bool print);
    ReportContent new_content(const QString& stem, bool has_58, const QString& title) const;
    int current_change(int change_id) const;
    void log_error(const QString& text);

    AppContext& ctx_;
    ReportOutput& output_;
    BackofficePost backoffice_post_;
};

// The condition, on an order aliased `d`, that it is a return: it points to
// the returned receipt and holds return lines (negative quantities written as
// printed -1). An order split from another also has a parent but is not a return.
QString return_order_condition();
