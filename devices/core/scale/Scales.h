#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

// The three scale kinds a workstation may use, tried in this order.
enum class ScaleKind { ShtrihSlim, MassaK, MassaK2 };

// One answer of a scale.
struct ScaleSample
{
    enum Status { Ok, Unstable, NoAnswer, Fault } status = NoAnswer;
    int grams = 0;
    QString error; // the reason of NoAnswer or Fault
};

// A connected scale. Calls may block, but never longer than the timeout
// they are given: the reading runs off the user-interface thread.
class ScaleDevice
{
public:
    virtual ~ScaleDevice() = default;
    // Opens the connection (`address` is a port or an IP address, empty for
    // a scale without one); empty when it is open, else the reason.
    virtual QString open(const QString& address) = 0;
    virtual ScaleSample read_weight(int timeout_ms) = 0;
    virtual void close() = 0;
};

// A scale emulated from the text file "scale_weight.txt" of the data folder,
// whose first line says what the scale answers:
//   1234            1234 grams, stable
//   1234 unstable   1234 grams, still moving
//   offline         the scale cannot be reached
//   silent          the scale never answers (the read times out)
//   error <text>    the scale answers a fault with that text
// The file is read at every weighing, so a demo or a test changes the weight
// by rewriting it. A missing file is a scale that is not connected.
class EmulatedScale : public ScaleDevice
{
public:
    explicit EmulatedScale(QString data_dir);
    static QString file_name() { return QStringLiteral("scale_weight.txt"); }
    QString open(const QString& address) override;
    ScaleSample read_weight(int timeout_ms) override;
    void close() override {}

private:
    QString read_line(QString* error) const;
    QString path_;
};

using ScaleFactory = std::function<std::unique_ptr<ScaleDevice>(ScaleKind)>;
// Every kind emulated from the data folder: the workstation has no scale
// protocol of its own yet.
ScaleFactory emulated_scales(const QString& data_dir);

// The settings the weighing follows.
struct ScaleSettings
{
    bool slim = false;
    bool massa_k = false;  // the older Massa-K model
    bool massa_k2 = false; // the newer Massa-K model
    bool massa_by_ip = false;
    QString massa_com, massa_ip;
    int massa_div = 3; // decimals of a Massa-K weight
    int timeout_ms = 3000;
};

struct WorkplaceSettings;
// The scale settings of a workstation: slim, slim_massa, slim_massa2,
// massa_k_com_or_ip, massa_k_com, massa_k_ip and massa_slim_div.
ScaleSettings scale_settings(const WorkplaceSettings& w);

struct ScaleWeight
{
    QString text = QStringLiteral("0"); // "0" or empty when no weight was read
    QString message;                    // what went wrong, for the screen
    bool has_weight() const;
};

// The weight on the first scale in use that answers: Shtrih-SLIM, then the
// older and the newer Massa-K. Blocks up to the timeout of each scale; call
// it from a worker (see read_scale_weight_async) when a screen waits.
ScaleWeight read_scale_weight(const ScaleSettings& settings, const ScaleFactory& factory);

// Reads on a worker thread and hands the answer to `done` on the thread of
// `receiver`; nothing is handed over when the receiver is gone by then.
void read_scale_weight_async(QObject* receiver, const ScaleSettings& settings, ScaleFactory factory,
                             std::function<void(const ScaleWeight&)> done);
