#include "EscPos.h"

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

QString send(const QString& host, quint16 port, const QByteArray& bytes, int timeout_ms)
{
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
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeout_ms);
    return {};
}

} // namespace escpos
