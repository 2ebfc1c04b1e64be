#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Thermal receipt printers spoken to directly: ESC/POS over a raw TCP port
// (the usual network kitchen printer). The ticket is sent as text lines in
// the printer's code page and the paper is cut at the end.
namespace escpos {

struct Options
{
    QString code_page = QStringLiteral("CP866"); // CP866 or CP1251
    int timeout_ms = 3000;                        // connecting and sending, each
    int status_timeout_ms = 1000;                 // each answer to a status request
};

// "192.168.1.50" or "192.168.1.50:9100": a printer reached by address.
bool is_network_address(const QString& printer_name, QString* host = nullptr, quint16* port = nullptr);

// The code pages the printers are told to use; false for an unknown name.
bool is_known_code_page(const QString& code_page);

// The text in the code page; characters it lacks become "?".
QByteArray encode(const QString& text, const QString& code_page);

// The whole ticket: initialise, select the code page, the lines, feed and cut.
QByteArray ticket(const QStringList& lines, const Options& options);

// Sends `bytes` in one write with Nagle off, then asks the printer's state
// (real-time status, DLE EOT): a printer takes the bytes even without paper
// or with its cover open, so only its answer says the ticket can have come
// out. Empty on success, else the error text (no answer in time is an error).
// Never waits longer than about twice the time-out plus two status answers.
QString send(const QString& host, quint16 port, const QByteArray& bytes, const Options& options);

} // namespace escpos
