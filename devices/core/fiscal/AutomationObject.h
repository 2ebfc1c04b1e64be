#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

// A failure of the driver itself rather than of the device: the driver object
// raised instead of answering a result code (a broken installation, a lost
// port, a bug of the driver). Callers catch it and turn it into their result
// text and an error-log line.
class DeviceError : public std::runtime_error
{
public:
    explicit DeviceError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// One device driver object as the program drives it: properties are written
// and read by name, methods are called by name and answer the device's
// result code (0 = done). Names are case-insensitive, as the vendors' drivers
// treat them. The program's sequences of writes and calls are written against
// this interface literally, so the order in the code is the order the device
// sees. Emulated devices implement it for tests and the demo; real serial or
// network protocols plug in behind it.
class AutomationObject
{
public:
    virtual ~AutomationObject() = default;

    virtual void set(const QString& property, const QVariant& value) = 0;
    virtual QVariant get(const QString& property) = 0;
    // May throw DeviceError.
    virtual int call(const QString& method, const QVariantList& args = {}) = 0;

    int get_int(const QString& property) { return get(property).toInt(); }
    QString get_text(const QString& property) { return get(property).toString(); }
    bool get_bool(const QString& property) { return get(property).toBool(); }
};
