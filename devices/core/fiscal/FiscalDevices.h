#pragma once

#include "DeviceBackend.h"
#include "UserPort.h"
#include "number_format.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

class AppContext;

// What the register classes share: the run's context, the device back-end,
// the driver objects created once and kept for the run, the settings they
// read and the way they report.
class FiscalDevices
{
public:
    FiscalDevices(AppContext& ctx, DeviceBackend& backend);

    AppContext& ctx() { return ctx_; }
    DeviceBackend& backend() { return backend_; }

    // The driver object of `prog_id`, created on first use and kept; null
    // with `error` set when it cannot be created (creation is tried again
    // next time, so a driver installed later is picked up).
    std::shared_ptr<AutomationObject> driver(const QString& prog_id, QString* error);
    // The same, with `error` saying which driver ("Не удалось загрузить драйвер "name" ...").
    std::shared_ptr<AutomationObject> named_driver(const QString& prog_id, const QString& name, QString* error);

    // A driver's last result: its code, `separator` and the description read
    // from `description_property` (the registers name it differently).
    static QString result_text(AutomationObject& fr, const QString& separator, const QString& description_property);

    // The number of the register's last document, -1 when it cannot tell.
    static int document_number(AutomationObject& fr);
    // Right after a receipt left open was annulled: whether the register's
    // last document is a sale after all (it closed the receipt itself) rather
    // than the annulment. Throws DeviceError when its memory cannot say.
    static bool last_document_is_sale(AutomationObject& fr, int number_before);

    NumberFormatRules rules();
    // A workstation option.
    QString option(const QString& name, const QString& default_value = {});

    // A line of the diagnostic log (the registers' error log lines).
    void log(const QString& line);
    // A driver exception: to the diagnostic log and the error log file.
    void log_exception(const QString& prefix, const QString& message);
    // A message for the person. Asked for during a DeviceSession of this
    // thread, it is shown when the session ends.
    void show(const QString& text, const MessageOptions& options = {});

    // Register operations are strictly one after another: the print queue's
    // thread may print text on the register while the screens register a
    // sale. Operations take it through a DeviceSession.
    QRecursiveMutex& device_lock() { return device_lock_; }

private:
    friend class DeviceSession;
    struct Message
    {
        QString text;
        MessageOptions options;
    };

    QRecursiveMutex device_lock_;
    // Written only by the thread holding device_lock_.
    std::atomic<QThread*> holder_ = nullptr;
    int depth_ = 0;
    QList<Message> waiting_;
    AppContext& ctx_;
    DeviceBackend& backend_;
    QHash<QString, std::shared_ptr<AutomationObject>> drivers_;
};

// One register operation: holds the device lock, and keeps the messages the
// operation asks for until the lock is released, so that a person reading a
// message never holds up the print queue's thread waiting for the register.
class DeviceSession
{
public:
    explicit DeviceSession(FiscalDevices& devices);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

private:
    FiscalDevices& d_;
};

// The texts of the registers' status results.
namespace fiscal_status {
inline const QString ok = QStringLiteral("ok");
inline const QString check_ok = QStringLiteral("checkFR_OK");
inline const QString err = QStringLiteral("err");
inline const QString repeat = QStringLiteral("Повторите попытку.");
inline const QString over_24_hours = QStringLiteral(
    "Смена на ФР кончилась! 24 часа с момента первой продажи истекли! Необходимо снять отчет с гашением или "
    "закрыть смену!");
inline const QString no_register = QStringLiteral("Не выбран Фискальный принтер для работы!");
inline const QString deposit_heading = QStringLiteral("Внесение денег в кассу");
inline const QString withdrawal_heading = QStringLiteral("Изъятие денег из кассы");
} // namespace fiscal_status
