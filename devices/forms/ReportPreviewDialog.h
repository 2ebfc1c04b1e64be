#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class Report;
class QLabel;
class QVBoxLayout;

// The preview of a report: its pages one under another at screen size, with
// "Печать" (to the printer of final documents, no dialog) and "Закрыть".
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    ReportPreviewDialog(Report& report, const QString& title, std::function<QString()> print, QWidget* parent = nullptr);

    // What the last print answered (empty when it went out).
    QString last_print_error() const { return last_error_; }
    int page_count() const { return pages_; }
    // Prints and shows how it went.
    void print();

private:
    std::function<QString()> print_;
    QLabel* status_ = nullptr;
    QString last_error_;
    int pages_ = 0;
};
