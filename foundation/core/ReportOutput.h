#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One shift report ready for paper: which template, its variables and its
// datasets. The reports' data is built by the cash-desk logic; the printing
// subsystem lays it out with the template and prints or previews it.
struct ReportContent
{
    using Row = QMap<QString, QString>;

    QString stem;          // the template file without extension: "total_report"
    bool has_58 = false;   // a "_58" narrow variant exists for paper_58
    QString title;         // the job name and the preview window's caption
    QMap<QString, QString> variables;
    QMap<QString, QList<Row>> datasets;
    // A dataset bound in groups: dataset name -> the field that groups it.
    QMap<QString, QString> group_fields;
};

// Where reports go. Each operation answers an empty text when the report was
// shown or printed, else the error text (also written to the error log).
class ReportOutput
{
public:
    virtual ~ReportOutput() = default;
    // The preview window, with its own print button.
    virtual QString preview_report(const ReportContent& report) = 0;
    // Straight to the printer of final documents, without a dialog.
    virtual QString print_report(const ReportContent& report) = 0;
};
