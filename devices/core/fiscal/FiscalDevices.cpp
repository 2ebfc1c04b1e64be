/*
 * Holds the driver objects that the register classes share, and makes their work run one operation
 * after another. A DeviceSession takes the recursive device lock. Messages asked for by the thread
 * holding the lock are queued and shown only after its outermost session releases the lock.
 */
#include "FiscalDevices.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"

#include <QThread>

FiscalDevices::FiscalDevices(AppContext& ctx, DeviceBackend& backend) : ctx_(ctx), backend_(backend) {}

std::shared_ptr<AutomationObject> FiscalDevices::driver(const QString& prog_id, QString* error)
{
    // A cached driver is returned without asking the back-end. Failures are not cached, so the
    // next call tries again. Drivers are keyed by prog_id exactly as given.
    auto found = drivers_.constFind(prog_id);
    if (found != drivers_.constEnd())
        return found.value();
    QString failure;
    std::shared_ptr<AutomationObject> object = backend_.create_object(prog_id, &failure);
    if (!object) {
        *error = failure.isEmpty() ? QStringLiteral("драйвер не создан") : failure;
        return nullptr;
    }
    drivers_.insert(prog_id, object);
    return object;
}

std::shared_ptr<AutomationObject> FiscalDevices::named_driver(const QString& prog_id, const QString& name, QString* error)
{
    QString failure;
    auto fr = driver(prog_id, &failure);
    if (!fr)
        *error = QStringLiteral("Не удалось загрузить драйвер \"") + name + QStringLiteral("\" ") + failure;
    return fr;
}

QString FiscalDevices::result_text(AutomationObject& fr, const QString& separator, const QString& description_property)
{
    return QString::number(fr.get_int(QStringLiteral("ResultCode"))) + separator + fr.get_text(description_property);
}

int FiscalDevices::document_number(AutomationObject& fr)
{
    const QVariant n = fr.get(QStringLiteral("LastDocumentNumber"));
    // An invalid value means the driver does not answer this property, and that is reported as -1.
    return n.isValid() ? n.toInt() : -1;
}

bool FiscalDevices::last_document_is_sale(AutomationObject& fr, int number_before)
{
    const int last = document_number(fr);
    fr.set(QStringLiteral("DocumentNumber"), last);
    // The register must have a document newer than number_before and must find it in its memory.
    // Otherwise the receipt's outcome is unknown, so an exception is thrown rather than a guess
    // returned.
    if (last <= number_before || fr.call(QStringLiteral("FindDocument")) != 0)
        throw DeviceError(QStringLiteral("ФР не сообщает, чем закончился чек"));
    return fr.get_text(QStringLiteral("DocumentKind")) == QLatin1String("sale");
}

NumberFormatRules FiscalDevices::rules()
{
    NumberFormatRules r;
    r.round_sale = ctx_.workplace().round_sale == 1;
    r.format_sale = ctx_.workplace().format_sale == 1;
    r.mysql = ctx_.base().engine() == QLatin1String("mysql");
    return r;
}

QString FiscalDevices::option(const QString& name, const QString& default_value)
{
    return ctx_.settings().read(name, default_value);
}

void FiscalDevices::log(const QString& line) { ctx_.diag(line); }

void FiscalDevices::log_exception(const QString& prefix, const QString& message)
{
    ctx_.diag_log().diag(prefix, QStringLiteral("DeviceError"), message);
}

void FiscalDevices::show(const QString& text, const MessageOptions& options)
{
    // Messages from the thread holding the lock wait in waiting_. Messages from any other thread
    // are shown at once.
    if (holder_.load() == QThread::currentThread())
        waiting_.append({text, options});
    else
        ctx_.port().show_message(text, options);
}

DeviceSession::DeviceSession(FiscalDevices& devices) : d_(devices)
{
    d_.device_lock_.lock();
    // The lock is recursive, so nested sessions on one thread only raise the depth. The holder is
    // recorded by the outermost session.
    if (d_.depth_++ == 0)
        d_.holder_.store(QThread::currentThread());
}

DeviceSession::~DeviceSession()
{
    QList<FiscalDevices::Message> messages;
    // Only the outermost session clears the holder and takes the queued messages. They are shown
    // after the lock is released, so a thread waiting for the register is not held up while a
    // message is open.
    if (--d_.depth_ == 0) {
        d_.holder_.store(nullptr);
        messages.swap(d_.waiting_);
    }
    d_.device_lock_.unlock();
    for (const FiscalDevices::Message& m : messages)
        d_.ctx_.port().show_message(m.text, m.options);
}
