#pragma once

#include "EscPos.h"

#include <QString>
#include <QStringList>

class Report;

// What goes to a printer: the laid-out document, and the same ticket as text
// lines for printers that take text (empty: the document's plain text).
struct PrintJob
{
    Report* report = nullptr;
    QStringList text_lines;
    QString title;
};

// The printers of this workstation and how a job reaches each kind:
//   an address ("192.168.1.50", "192.168.1.50:9100")  raw ESC/POS over TCP
//   a path ending in ".pdf"                            a PDF file
//   a path ending in ".pdf" with "*" in its file name   a PDF file per document: the
//                                                      "*" becomes its time, kind and number
//   any other name                                     the system's printer of that name
// An unknown system printer is an error, never a silent file.
class PrinterBackend
{
public:
    explicit PrinterBackend(escpos::Options escpos_options = {});
    virtual ~PrinterBackend() = default;

    // The names of the system's printers.
    virtual QStringList available_printers();
    virtual QString default_printer();
    // Whether a job for `name` has somewhere to go.
    bool knows(const QString& name);

    // Prints; an empty answer when the printer took the job, else the error text.
    QString print(const QString& name, PrintJob& job);

    static bool is_pdf_path(const QString& name);
    // The file a document titled `title` goes to on the PDF printer `name`.
    static QString pdf_file_for(const QString& name, const QString& title);
    escpos::Options& escpos_options() { return escpos_; }

protected:
    // A system printer by name; tests replace it.
    virtual QString print_on_system_printer(const QString& name, PrintJob& job);

private:
    escpos::Options escpos_;
};
