/*
 * Sends a print job to a destination chosen by the printer name. A network address gets the job's
 * text lines as an ESC/POS ticket over TCP. An absolute path ending in ".pdf" gets the report
 * exported as a PDF file, with a fresh file per document when the file name holds '*'. Any other
 * non-empty name goes to the system printer of that name through QPrinter. Every path reports back
 * as text: empty when the job went out, else the error.
 */
#include "PrinterBackend.h"

#include "Report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <atomic>

PrinterBackend::PrinterBackend(escpos::Options escpos_options) : escpos_(std::move(escpos_options)) {}

QStringList PrinterBackend::available_printers() { return QPrinterInfo::availablePrinterNames(); }

QString PrinterBackend::default_printer() { return QPrinterInfo::defaultPrinterName(); }

bool PrinterBackend::is_pdf_path(const QString& name)
{
    // Both conditions are needed: "out.pdf" is not absolute, so it is looked up as a system
    // printer name and not written as a file.
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && QFileInfo(name).isAbsolute();
}

bool PrinterBackend::knows(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Addresses and PDF paths are accepted by their form alone; the host and the folder are not
    // checked here.
    if (escpos::is_network_address(name) || is_pdf_path(name))
        return true;
    for (const QString& known : available_printers()) {
        if (known.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString PrinterBackend::print(const QString& name, PrintJob& job)
{
    if (!job.report)
        return QStringLiteral("Нет документа для печати");
    QString host;
    quint16 port = 0;
    if (escpos::is_network_address(name, &host, &port)) {
        // Lines the caller prepared take priority; with none, the report's plain text is split at
        // each '\n', one ticket line per line.
        QStringList lines = job.text_lines;
        if (lines.isEmpty())
            lines = job.report->plain_text().split(QLatin1Char('\n'));
        return escpos::send(host, port, escpos::ticket(lines, escpos_), escpos_);
    }
    if (is_pdf_path(name)) {
        QString error;
        return job.report->export_pdf(pdf_file_for(name, job.title), &error) ? QString() : error;
    }
    // An empty name fails both checks above, so it only gets here.
    if (name.isEmpty())
        return QStringLiteral("Не указан принтер");
    return print_on_system_printer(name, job);
}

QString PrinterBackend::pdf_file_for(const QString& name, const QString& title)
{
    // Without '*' in the file name, every job goes to that same path.
    if (!QFileInfo(name).fileName().contains(QLatin1Char('*')))
        return name;
    // The document's kind as letters, digits and "_" only: a title never
    // makes the path point elsewhere.
    QString kind;
    for (const QChar c : title.trimmed())
        kind += c.isLetterOrNumber() ? c : QLatin1Char('_');
    if (kind.isEmpty())
        kind = QStringLiteral("document");
    // One counter for the whole process; it is atomic so concurrent calls get different numbers.
    static std::atomic<int> documents{0};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QFileInfo pattern(name);
    for (;;) {
        const QString part = QStringLiteral("%1_%2_%3").arg(stamp, kind.left(40)).arg(++documents, 4, 10, QLatin1Char('0'));
        const QString file = pattern.dir().filePath(pattern.fileName().replace(QLatin1Char('*'), part));
        if (!QFileInfo::exists(file))
            return file;
    }
}

QString PrinterBackend::print_on_system_printer(const QString& name, PrintJob& job)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return QStringLiteral("Принтер \"%1\" не найден в системе!").arg(name);
    QString error;
    // The layout comes first so page_size_mm() below knows the roll's content height.
    if (!job.report->prepare(&error))
        return error;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setDocName(job.title);
    // A full page, zero margins and an exact page size are what Report::paint() expects, so its
    // pixel bands line up with the device pages.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(job.report->page_size_mm(), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (!job.report->paint(printer, &error))
        return QStringLiteral("Ошибка печати на принтере \"%1\": %2").arg(name, error);
    return {};
}
