#pragma once

#include "PdfText.h"
#include "PrinterBackend.h"
#include "Report.h"

#include <QDir>
#include <QList>
#include <QString>
#include <functional>

// The system printers of a test: every named printer writes each job as a
// PDF file into a folder and keeps what the job said (read back with
// pdftotext). Printers named in `failing` refuse their jobs. With
// ZERIMO_SCREENSHOTS set to a folder, each job is also saved there as PNG.
class PdfPrinters : public PrinterBackend
{
public:
    struct Job
    {
        QString printer;
        QString template_file; // the template's file name
        QString text;          // pdftotext of the job
        QStringList text_lines;
    };

    PdfPrinters(QString folder, QStringList names, QString default_name)
        : folder_(std::move(folder)), names_(std::move(names)), default_(std::move(default_name))
    {
        QDir().mkpath(folder_);
    }

    QStringList available_printers() override { return names_; }
    QString default_printer() override { return default_; }

    QStringList failing;
    QList<Job> jobs;
    std::function<void()> while_printing; // runs while a job is on its way

protected:
    QString print_on_system_printer(const QString& name, PrintJob& job) override
    {
        if (!names_.contains(name, Qt::CaseInsensitive))
            return QStringLiteral("Принтер \"%1\" не найден в системе!").arg(name);
        if (while_printing)
            while_printing();
        if (failing.contains(name, Qt::CaseInsensitive))
            return QStringLiteral("Принтер \"%1\" не отвечает").arg(name);
        const QString base = QStringLiteral("%1_%2").arg(jobs.size() + 1, 2, 10, QLatin1Char('0')).arg(name);
        const QString pdf = QDir(folder_).filePath(base + QStringLiteral(".pdf"));
        QString error;
        if (!job.report->export_pdf(pdf, &error))
            return error;
        const QString shots = qEnvironmentVariable("ZERIMO_SCREENSHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            const QList<QImage> pages = job.report->preview_pages(200);
            const QString stem = QFileInfo(job.report->template_path()).completeBaseName();
            for (int i = 0; i < pages.size(); ++i)
                pages[i].save(QDir(shots).filePath(QStringLiteral("%1_%2_%3.png").arg(stem, base).arg(i + 1)));
        }
        jobs.append({name, QFileInfo(job.report->template_path()).fileName(), pdf_text(pdf), job.text_lines});
        return {};
    }

private:
    QString folder_;
    QStringList names_;
    QString default_;
};
