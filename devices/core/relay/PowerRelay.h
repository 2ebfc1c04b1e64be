#pragma once

#include <QHash>
#include <QString>
#include <memory>

// The power relay that switches a table's light or device while its
// time-billed session runs. The three calls keep the names the relay
// library has always had. Channels count from 0.
class PowerRelay
{
public:
    virtual ~PowerRelay() = default;
    // Opens the relay on `port` at `baud`; "ok" or the error text.
    virtual QString openPortN(int port, int baud, int mode) = 0;
    // 1 when the channel is on, 0 when off, -1 when it cannot be read.
    virtual int getPWRStateN(int channel) = 0;
    // Switches the channel (state 1 on, 0 off); "ok" or the error text.
    virtual QString setPWRStateN(int channel, int state) = 0;
};

// A relay in memory: remembers each channel's state and can be told to
// refuse opening, for the demo and the tests.
class EmulatedRelay : public PowerRelay
{
public:
    QString openPortN(int port, int baud, int mode) override;
    int getPWRStateN(int channel) override;
    QString setPWRStateN(int channel, int state) override;

    bool fail_open = false;  // every open answers an error
    int opened_port = -1;    // the last port opened, -1 before any
    int open_count = 0;
    // Simulates a board that lost power: every channel reads off.
    void power_cut() { channels_.clear(); }

private:
    QHash<int, int> channels_;
};

// A relay board on a serial port. Its line protocol (ASCII, lines ending in
// "\r\n", 38400 8N1 by default):
//   "SET <channel> <0|1>"  answers "OK" or "ERR <text>"
//   "GET <channel>"        answers "1" or "0"
// Port number N is the serial device `device_pattern` with N put in place of
// "%1" (on Linux "/dev/ttyUSB%1" counts from 0, so the port N-1).
class SerialRelay : public PowerRelay
{
public:
    explicit SerialRelay(QString device_pattern = QStringLiteral("/dev/ttyUSB%1"), int timeout_ms = 500);
    ~SerialRelay() override;
    QString openPortN(int port, int baud, int mode) override;
    int getPWRStateN(int channel) override;
    QString setPWRStateN(int channel, int state) override;

private:
    QString exchange(const QByteArray& line, bool* ok);

    QString device_pattern_;
    int timeout_ms_;
    struct Port;
    std::unique_ptr<Port> port_;
};
