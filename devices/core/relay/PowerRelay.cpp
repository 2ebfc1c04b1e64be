/*
 * Two PowerRelay implementations with "ok" as the success text. EmulatedRelay keeps channel states
 * in a hash and answers only after a port has been opened. SerialRelay opens a QSerialPort named
 * from its device pattern, and each get or set is one command line and one answer line through
 * exchange.
 */
#include "PowerRelay.h"

#include <QSerialPort>

QString EmulatedRelay::openPortN(int port, int baud, int mode)
{
    // Counted even when the open is refused.
    ++open_count;
    if (fail_open)
        return QStringLiteral("Порт COM%1 недоступен").arg(port);
    opened_port = port;
    return QStringLiteral("ok");
}

int EmulatedRelay::getPWRStateN(int channel)
{
    if (opened_port < 0)
        return -1;
    // A channel never set reads 0, and so does every channel after power_cut.
    return channels_.value(channel, 0);
}

QString EmulatedRelay::setPWRStateN(int channel, int state)
{
    if (opened_port < 0)
        return QStringLiteral("Порт реле не открыт");
    // Any state other than 1 is stored as off.
    channels_.insert(channel, state == 1 ? 1 : 0);
    return QStringLiteral("ok");
}

struct SerialRelay::Port
{
    QSerialPort serial;
};

SerialRelay::SerialRelay(QString device_pattern, int timeout_ms)
    : device_pattern_(std::move(device_pattern)), timeout_ms_(timeout_ms)
{
}

SerialRelay::~SerialRelay() = default;

QString SerialRelay::openPortN(int port, int baud, int mode)
{
    // Each open replaces any port opened before.
    port_ = std::make_unique<Port>();
    // Linux ttyUSB and ttyS devices count from 0, so port 1 becomes /dev/ttyUSB0; any other
    // pattern takes N as it stands.
    const int index = device_pattern_.contains(QLatin1String("ttyUSB")) || device_pattern_.contains(QLatin1String("ttyS"))
                          ? port - 1
                          : port;
    port_->serial.setPortName(device_pattern_.arg(index));
    port_->serial.setBaudRate(baud);
    port_->serial.setDataBits(QSerialPort::Data8);
    port_->serial.setParity(QSerialPort::NoParity);
    port_->serial.setStopBits(QSerialPort::OneStop);
    if (!port_->serial.open(QIODevice::ReadWrite)) {
        const QString error = port_->serial.portName() + QStringLiteral(": ") + port_->serial.errorString();
        // On failure port_ is dropped, so later calls report the port as not open.
        port_.reset();
        return error;
    }
    return QStringLiteral("ok");
}

QString SerialRelay::exchange(const QByteArray& line, bool* ok)
{
    *ok = false;
    if (!port_)
        return QStringLiteral("Порт реле не открыт");
    QSerialPort& s = port_->serial;
    // Drops stale bytes so the answer read below belongs to this command.
    s.clear();
    s.write(line + "\r\n");
    if (!s.waitForBytesWritten(timeout_ms_))
        return QStringLiteral("Реле не принимает команды: ") + s.errorString();
    QByteArray answer;
    // Reads until a newline arrives; each wait may take up to timeout_ms_, so an answer arriving
    // in pieces can take longer in total.
    while (!answer.contains('\n')) {
        if (!s.waitForReadyRead(timeout_ms_))
            return QStringLiteral("Реле не ответило");
        answer += s.readAll();
    }
    *ok = true;
    // Only the text before the first newline counts, and trimming removes the "\r".
    return QString::fromLatin1(answer.left(answer.indexOf('\n'))).trimmed();
}

int SerialRelay::getPWRStateN(int channel)
{
    bool ok = false;
    const QString answer = exchange("GET " + QByteArray::number(channel), &ok);
    if (!ok)
        return -1;
    // Any answer other than "1" or "0" counts as unreadable.
    return answer == QLatin1String("1") ? 1 : answer == QLatin1String("0") ? 0 : -1;
}

QString SerialRelay::setPWRStateN(int channel, int state)
{
    bool ok = false;
    const QString answer =
        exchange("SET " + QByteArray::number(channel) + ' ' + QByteArray::number(state == 1 ? 1 : 0), &ok);
    if (!ok)
        return answer;
    // "OK" is mapped to "ok"; an "ERR <text>" answer is returned as the error text.
    return answer == QLatin1String("OK") ? QStringLiteral("ok") : answer;
}
