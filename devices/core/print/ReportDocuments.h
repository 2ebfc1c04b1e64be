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
class ReportDocuments : public ReportOutput
{
public:
    ReportDocuments(AppContext& ctx, TDM_PRINT& print);

    // Loads the template and binds the variables and datasets.
    bool fill(Report& report, const ReportContent& content, QString* error) const;

    QString preview_report(const ReportContent& content) override;
    QString print_report(const ReportContent& content) override;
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
