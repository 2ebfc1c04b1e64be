/*
 * Turns a ReportContent into a loaded, filled report and sends it either to the final-documents
 * printer or to the preview callback. fill picks the template, sets the variables, binds the
 * datasets and prepares the report; print_report and preview_report build on it, while
 * show_service_report uses fill_service_report instead. Every failure goes through fail, which
 * logs the text and returns it, so an empty return means no error was met.
 */
#include "ReportDocuments.h"

#include "AppContext.h"
#include "ErrorLog.h"
#include "Report.h"
#include "TDM_PRINT.h"

ReportDocuments::ReportDocuments(AppContext& ctx, TDM_PRINT& print) : ctx_(ctx), print_(print) {}

bool ReportDocuments::fill(Report& report, const ReportContent& content, QString* error) const
{
    const QString data_dir = ctx_.paths().data_dir;
    const QString narrow = content.stem + QStringLiteral("_58");
    // The narrow template is used only when the content offers one, the workplace prints on 58 mm
    // paper and a file stem_58 is found. Otherwise the plain stem is loaded: a stem shift gives
    // shift_58 or shift.
    const bool use_narrow = content.has_58 && ctx_.workplace().paper_58 && !Report::find_template(narrow, data_dir).isEmpty();
    if (!report.load(use_narrow ? narrow : content.stem, data_dir, error))
        return false;
    for (auto it = content.variables.cbegin(); it != content.variables.cend(); ++it)
        report.set_variable(it.key(), it.value());
    for (auto it = content.datasets.cbegin(); it != content.datasets.cend(); ++it) {
        // A dataset named in group_fields is bound grouped by that field. A missing entry gives an
        // empty name and a plain binding.
        const QString group = content.group_fields.value(it.key());
        if (group.isEmpty())
            report.bind_dataset(it.key(), it.value());
        else
            report.bind_grouped_dataset(it.key(), group, it.value());
    }
    // Nothing is printed or shown unless prepare succeeds, and its error text goes back through
    // error.
    return report.prepare(error);
}

QString ReportDocuments::fail(const QString& text)
{
    // The text is logged under this module's tag and sent to the diagnostic output, then returned
    // unchanged so callers can hand it on.
    ctx_.error_log().append(QStringLiteral("EPrintError"), QStringLiteral("U_DM_REPORTS"), text);
    ctx_.diag(text);
    return text;
}

QString ReportDocuments::print_filled(Report& report, const QString& title)
{
    const WorkplaceSettings& w = ctx_.workplace();
    // An empty final-printer setting falls back to the system default that the print object read
    // at construction.
    const QString printer = w.default_printer_final.isEmpty() ? print_.default_printer_name : w.default_printer_final;
    PrintJob job{&report, {}, title};
    const QString error = print_.printers().print(printer, job);
    return error.isEmpty() ? QString() : fail(QStringLiteral("Ошибка печати отчета \"%1\": %2").arg(title, error));
}

QString ReportDocuments::print_report(const ReportContent& content)
{
    Report report;
    QString error;
    if (!fill(report, content, &error))
        return fail(QStringLiteral("Ошибка отчета \"%1\": %2").arg(content.title, error));
    return print_filled(report, content.title);
}

QString ReportDocuments::preview_report(const ReportContent& content)
{
    Report report;
    QString error;
    if (!fill(report, content, &error))
        return fail(QStringLiteral("Ошибка отчета \"%1\": %2").arg(content.title, error));
    if (!show_preview)
        return print_filled(report, content.title);
    // The callback refers to report and content, which are locals of this call, so it is valid
    // only until preview_report returns. The empty return says only that the report was filled,
    // not that it was printed.
    show_preview(report, content.title, [this, &report, &content] { return print_filled(report, content.title); });
    return {};
}

bool fill_service_report(Report& report, const QString& stem, const QString& data_dir, const QString& font,
                         double size, const QString& text, QString* error)
{
    const QString object = QStringLiteral("MemoReport");
    // The steps run in order and the first failure stops the chain with its error. A size of 0 or
    // less keeps the template's font size.
    return report.load(stem, data_dir, error) && report.set_font_family(object, font, error)
        && (size <= 0 || report.set_font_size(object, size, error)) && report.set_object_text(object, text, error)
        && report.prepare(error);
}

QString ReportDocuments::show_service_report(const QString& stem, const QString& title, const QString& font,
                                             double size, const QString& text)
{
    Report report;
    QString error;
    if (!fill_service_report(report, stem, ctx_.paths().data_dir, font, size, text, &error))
        return fail(error);
    if (!show_preview)
        return print_filled(report, title);
    // The same lifetime rule as preview_report applies: report and title exist only during this
    // call.
    show_preview(report, title, [this, &report, &title] { return print_filled(report, title); });
    return {};
}
