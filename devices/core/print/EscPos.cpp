#include "EscPos.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace escpos {

namespace {

// ESC t n numbers of the code pages on ESC/POS printers.
int code_page_number(const QString& code_page)
{
    const QString cp = code_page.toUpper();
    if (cp == QLatin1String("CP866"))
        return 17;
    if (cp == QLatin1String("CP1251"))
        return 46;
    return -1;
}

char cp866(char32_t c)
{
    if (c >= U'А' && c <= U'п')
        return char(0x80 + (c - U'А'));
    if (c >= U'р' && c <= U'я')
        return char(0xE0 + (c - U'р'));
    switch (c) {
    case U'Ё': return char(0xF0);
    case U'ё': return char(0xF1);
    case U'№': return char(0xFC);
    case U'°': return char(0xF8);
    default: return '?';
    }
}

char cp1251(char32_t c)
{
    if (c >= U'А' && c <= U'я')
        return char(0xC0 + (c - U'А'));
    switch (c) {
    case U'Ё': return char(0xA8);
    case U'ё': return char(0xB8);
    case U'№': return char(0xB9);
    case U'°': return char(0xB0);
    default: return '?';
    }
}

// DLE EOT n: the printer answers one status byte at once, even while its
// buffer still holds the ticket. -1 without a well-formed answer in time
// (the fixed bits of every status byte are 0xx1xx10).
int real_time_status(QTcpSocket& socket, char n, int timeout_ms)
{
    const char request[] = {'\x10', '\x04', n};
    if (socket.write(request, 3) != 3)
        return -1;
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesToWrite() > 0 || socket.bytesAvailable() < 1) {
        const int left = timeout_ms - int(timer.elapsed());
        if (left <= 0)
            return -1;
        if (socket.bytesToWrite() > 0 ? !socket.waitForBytesWritten(left) : !socket.waitForReadyRead(left))
            return -1;
    }
    char byte = 0;
    socket.getChar(&byte);
    const int status = uchar(byte);
    return (status & 0x93) == 0x12 ? status : -1;
}

// Why the ticket cannot have been printed; empty when the printer is able to.
QString printer_trouble(QTcpSocket& socket, int timeout_ms)
{
    const QString silent = QStringLiteral("не ответил на запрос состояния");
    const int offline = real_time_status(socket, 2, timeout_ms); // offline cause
    if (offline < 0)
        return silent;
    if (offline & 0x04)
        return QStringLiteral("открыта крышка");
    if (offline & 0x20)
        return QStringLiteral("нет бумаги"); // stopped at the paper end
    const int paper = real_time_status(socket, 4, timeout_ms); // roll paper sensor
    if (paper < 0)
        return silent;
    if (paper & 0x60)
        return QStringLiteral("нет бумаги");
    return {};
}

} // namespace

bool is_network_address(const QString& printer_name, QString* host, quint16* port)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3}(?:\\.\\d{1,3}){3})(?::(\\d{1,5}))?$"));
    const auto m = pattern.match(printer_name.trimmed());
    if (!m.hasMatch())
        return false;
    QHostAddress address;
    if (!address.setAddress(m.captured(1)))
        return false;
    int number = 9100;
    if (!m.captured(2).isEmpty()) {
        number = m.captured(2).toInt();
        if (number < 1 || number > 65535)
            return false;
    }
    if (host)
        *host = m.captured(1);
    if (port)
        *port = quint16(number);
    return true;
}

bool is_known_code_page(const QString& code_page) { return code_page_number(code_page) >= 0; }

QByteArray encode(const QString& text, const QString& code_page)
{
    const bool is_866 = code_page.toUpper() != QLatin1String("CP1251");
    QByteArray out;
    for (char32_t c : text.toUcs4()) {
        if (c == U'\t')
            out.append(' ');
        else if (c < 0x20)
            continue; // no control codes from the text into the printer's command stream
        else if (c < 0x80)
            out.append(char(c));
        else
            out.append(is_866 ? cp866(c) : cp1251(c));
    }
    return out;
}

QByteArray ticket(const QStringList& lines, const Options& options)
{
    QByteArray out;
    out.append("\x1b\x40", 2); // ESC @: initialise
    const int number = code_page_number(options.code_page);
    out.append("\x1b\x74", 2); // ESC t n: code page
    out.append(char(number >= 0 ? number : 17));
    for (const QString& line : lines) {
        out.append(encode(line, options.code_page));
        out.append('\n');
    }
    out.append("\x1b\x64\x04", 3);     // ESC d 4: feed four lines
    out.append("\x1d\x56\x42\x00", 4); // GS V 66 0: feed to the cutter and cut
    return out;
}

QString send(const QString& host, quint16 port, const QByteArray& bytes, const Options& options)
{
    const int timeout_ms = options.timeout_ms;
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeout_ms))
        return QStringLiteral("Принтер %1 недоступен: %2").arg(where, socket.errorString());
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (socket.write(bytes) != bytes.size())
        return QStringLiteral("Ошибка отправки на принтер %1: %2").arg(where, socket.errorString());
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeout_ms))
            return QStringLiteral("Ошибка отправки на принтер %1: %2").arg(where, socket.errorString());
    }
    const QString trouble = printer_trouble(socket, options.status_timeout_ms);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeout_ms);
    if (!trouble.isEmpty())
        return QStringLiteral("Принтер %1 не напечатал: %2").arg(where, trouble);
    return {};
}

} // namespace escpos
