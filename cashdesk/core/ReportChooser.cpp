/*
 * Holds the report chooser's logic apart from its form: the fixed button list, which buttons the
 * local pointType setting hides, the rights check with an optional point password per report, and
 * dispatch of a pressed button to its report. run checks the right first and only then calls into
 * the reports object or the warehouse callbacks, gathering a text error that it shows once at the
 * end. The act's grouping switch lives in without_grouping_, and only the plain act receives it.
 */
#include "ReportChooser.h"

#include "AppContext.h"
#include "CashDeskHooks.h"
#include "Rights.h"
#include "TDM_REPORTS.h"
#include "UserPort.h"
#include "WorkstationSettings.h"

ReportChooser::ReportChooser(AppContext& ctx, TDM_REPORTS& reports) : ctx_(ctx), reports_(reports) {}

QList<ReportChooser::Button> ReportChooser::buttons()
{
    return {{QStringLiteral("btn_act"), QStringLiteral("Акт реализации")},
            {QStringLiteral("btn_big_act"), QStringLiteral("Расширенный акт реализации")},
            {QStringLiteral("btn_remains"), QStringLiteral("Остатки на складе")},
            {QStringLiteral("btn_returns"), QStringLiteral("Отчет по возвратам")},
            {QStringLiteral("btn_refuses"), QStringLiteral("Отчет по отказам")},
            {QStringLiteral("btn_material"), QStringLiteral("Материальная ведомость")},
            {QStringLiteral("btn_salon"), QStringLiteral("Отчет по салону")},
            {QStringLiteral("btn_close"), QStringLiteral("Закрыть")}};
}

// pointType is read on every call, so a changed setting takes effect at once; a value that reads
// as 0 hides neither button. Only the salon and refusals buttons depend on it: for example, type 3
// hides both, and type 4 hides only refusals.
bool ReportChooser::visible(const QString& button) const
{
    const int type = ctx_.settings().read(QStringLiteral("pointType")).toInt();
    if (button == QLatin1String("btn_salon"))
        return !(type == 1 || type == 2 || type == 3 || type == 5);
    if (button == QLatin1String("btn_refuses"))
        return !(type == 3 || type == 4);
    return true;
}

QString ReportChooser::refusal_text()
{
    return QStringLiteral("Неверный пароль\r\n\r\n")
         + QStringLiteral("HELP: Пароли для отчетов можно задать в настройках, для этого нужно:\r\n1) Зайти в личный "
                          "кабинет;\r\n2) На рабочем столе выбрать справочник \"Торговая точка\";\r\n3) Выбрать нужную "
                          "торговую точку и на вкладке \"Пароли\" заполнить нужные пароли.");
}

// An empty password column means the report has only a right and no password, so no refusal text
// is passed either.
bool ReportChooser::allowed(const QString& right, const QString& password_column, const QString& title)
{
    return Rights(ctx_).check_front_right(right, password_column, title, password_column.isEmpty() ? QString() : refusal_text());
}

bool ReportChooser::run(const QString& button)
{
    QString error;
    // A warehouse report set by the stock part runs; when it is not set, a not-available message
    // is shown instead.
    const auto unavailable = [this](const std::function<void()>& report) {
        if (report)
            report();
        else
            ctx_.port().show_message(not_available_text());
    };
    // The plain and the extended act share one right and one password; only the plain act takes
    // the grouping switch.
    if (button == QLatin1String("btn_act")) {
        if (allowed(QStringLiteral("view_akt"), QStringLiteral("pwdReportAktReal"), QStringLiteral("\"Акт реализации\"")))
            error = reports_.do_act(without_grouping_);
    } else if (button == QLatin1String("btn_big_act")) {
        if (allowed(QStringLiteral("view_akt"), QStringLiteral("pwdReportAktReal"), QStringLiteral("\"Акт реализации\"")))
            reports_.do_report(QStringLiteral("big_akt"), error);
    } else if (button == QLatin1String("btn_remains")) {
        if (allowed(QStringLiteral("view_remainder_report"), QStringLiteral("pwdReportRemains"),
                    QStringLiteral("\"Остатки на складе\"")))
            unavailable(remains_report);
    } else if (button == QLatin1String("btn_returns")) {
        // Returns, refusals and salon reports need only a right, with no point password.
        if (allowed(QStringLiteral("view_return_report")))
            error = reports_.return_report();
    } else if (button == QLatin1String("btn_refuses")) {
        if (allowed(QStringLiteral("view_refuse_report")))
            reports_.do_report(QStringLiteral("refuse_report"), error);
    } else if (button == QLatin1String("btn_material")) {
        if (allowed(QStringLiteral("view_material_report"), QStringLiteral("pwdReportMaterial"),
                    QStringLiteral("\"Материальная ведомость\"")))
            unavailable(material_report);
    } else if (button == QLatin1String("btn_salon")) {
        if (allowed(QStringLiteral("view_salon_report")))
            reports_.do_report(QStringLiteral("salon"), error);
    } else if (button != QLatin1String("btn_close")) {
        return false;
    }
    // A refused right leaves error empty, so nothing more is shown here; errors from the reports
    // themselves are shown once.
    if (!error.isEmpty())
        ctx_.port().show_message(error);
    return true;
}
