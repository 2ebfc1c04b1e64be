#pragma once

#include "ReportOutput.h"

#include <QString>
#include <functional>

class AppContext;
class Report;
class TDM_PRINT;

// The shift reports on paper: each ReportContent is laid out with its
// template from the "reports" folder (the "_58" variant when the workstation
// prints on 58 mm paper and the report has one) and printed on the printer of
// final documents, or shown in the preview window.
// Fills the report of a fiscal service: `text` in the block "MemoReport" of
// the template `stem` (looked for from `data_dir`), in `font` at `size` points.
bool fill_service_report(Report& report, const QString& stem, const QString& data_dir, const QString& font,
                         double size, const QString& text, QString* error);

class ReportDocuments : public ReportOutput
{
public:
    ReportDocuments(AppContext& ctx, TDM_PRINT& print);

    // Loads the template and binds the variables and datasets.
    bool fill(Report& report, const ReportContent& content, QString* error) const;

    QString preview_report(const ReportContent& content) override;
    QString print_report(const ReportContent& content) override;
    // A report a fiscal service made itself: its text in the template `stem`'s
    // block "MemoReport" with the font and size the service gave, shown in
    // the preview window (printed without one). Empty when it went out, else
    // the error text.
    QString show_service_report(const QString& stem, const QString& title, const QString& font, double size,
                                const QString& text);
    // Prints a filled report on the printer of final documents.
    QString print_filled(Report& report, const QString& title);

    // The preview window, set by the screens; it gets the filled report and
    // a way to print it. Without one the report is printed.
    std::function<void(Report& report, const QString& title, const std::function<QString()>& print)> show_preview;

private:
    QString fail(const QString& text);

    AppContext& ctx_;
    TDM_PRINT& print_;
};
