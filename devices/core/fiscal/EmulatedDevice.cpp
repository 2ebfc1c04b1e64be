/*
 * Implements what every emulated device shares. Property writes, reads and method calls are
 * journaled, then checked against injected faults and a simulated lost connection, and only then
 * handed to the derived device's perform, computed_property and describe. Each call, and each
 * write that is a fault or an operation, stores its outcome in the result code and description
 * properties, which the driver reads as it would from a real device. Printed lines are appended to
 * a per-device tape file. The document counter and a bounded fiscal memory are saved as JSON, and
 * derived constructors reload them through load_state.
 */
#include "EmulatedDevice.h"

#include "Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

// Booleans print as true or false and doubles with 15 significant digits, so 0.1 shows as "0.1"
// without binary noise. Everything else uses QVariant's own string conversion.
QString device_text(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        return QString::number(d, 'g', 15);
    }
    return value.toString();
}

EmulatedDevice::EmulatedDevice(QString name, QString state_dir, const Clock& clock)
    : clock_(clock), name_(std::move(name)), dir_(std::move(state_dir))
{
}

void EmulatedDevice::set(const QString& property, const QVariant& value)
{
    // The write is journaled before the lost-connection check, so writes attempted after the
    // connection was lost still appear in the journal.
    journal_ << property + '=' + device_text(value);
    if (lost_)
        throw DeviceError(lost_message_);
    // The name is lower-cased once so that the props_ and faults_ lookups ignore case.
    const QString name = property.toLower();
    auto fault = faults_.find(name);
    if (fault != faults_.end()) {
        // A refused write (a device that cannot be enabled): the value is not taken.
        const Fault f = fault.value();
        // f is a copy taken before the count is decremented, so it stays valid when the entry is
        // erased on its last use. With times 2, two writes are refused and the second one erases
        // the fault. A negative times is never decremented and refuses writes until clear_faults.
        if (f.times > 0 && --fault.value().times == 0)
            faults_.erase(fault);
        // Only the after-acting faults store the value. The write then still reports the fault's
        // code or exception.
        if (f.after_acting)
            props_.insert(name, value);
        if (!f.throw_message.isEmpty())
            throw DeviceError(f.throw_message);
        set_result(f.code, f.description.isEmpty() ? describe(f.code) : f.description);
        return;
    }
    // A plain write leaves the last result untouched unless the derived device treats this
    // property as an operation.
    props_.insert(name, value);
    if (write_sets_result(name))
        set_result(0, describe(0));
}

QVariant EmulatedDevice::get(const QString& property)
{
    if (lost_)
        throw DeviceError(lost_message_);
    const QString name = property.toLower();
    // The counter is answered from the member rather than from props_, so it follows
    // next_document_number and load_state.
    if (name == QLatin1String("lastdocumentnumber"))
        return document_number_;
    // Computed values from the derived device come first. An invalid QVariant falls through to the
    // stored property, which is itself invalid when it was never written.
    const QVariant computed = computed_property(name);
    if (computed.isValid())
        return computed;
    return props_.value(name);
}

int EmulatedDevice::call(const QString& method, const QVariantList& args)
{
    // The call is journaled before any check, so calls made after the connection was lost are
    // still recorded.
    journal_ << method;
    if (lost_)
        throw DeviceError(lost_message_);
    const QString name = method.toLower();
    // The armed call still performs its work, but its result is never stored. After it, every set,
    // get and call throws until clear_faults. lose_after_ is cleared so the arming fires once.
    if (!lose_after_.isEmpty() && name == lose_after_) {
        lose_after_.clear();
        perform(name, args);
        lost_ = true;
        throw DeviceError(lost_message_);
    }
    auto fault = faults_.find(name);
    // A pending after count lets calls through untouched. With after 2, the first two calls run
    // normally and the third meets the fault.
    if (fault != faults_.end() && fault.value().after > 0) {
        --fault.value().after;
        fault = faults_.end();
    }
    if (fault != faults_.end()) {
        const Fault f = fault.value();
        if (f.times > 0 && --fault.value().times == 0)
            faults_.erase(fault);
        if (f.after_acting)
            perform(name, args); // done; only the answer fails
        if (!f.throw_message.isEmpty())
            throw DeviceError(f.throw_message);
        // A forced code without its own description gets the device's own text for that code.
        set_result(f.code, f.description.isEmpty() ? describe(f.code) : f.description);
        return f.code;
    }
    // FindDocument is answered from the fiscal memory and never reaches perform. Faults are
    // checked first, so it can still be forced to fail.
    if (name == QLatin1String("finddocument"))
        return find_document();
    const int code = perform(name, args);
    set_result(code, describe(code));
    return code;
}

int EmulatedDevice::find_document()
{
    // The search uses the number last written to DocumentNumber. On a miss DocumentKind and
    // DocumentSum are removed, so values from an earlier search cannot be read by mistake.
    const int wanted = int_prop(QStringLiteral("DocumentNumber"));
    for (const Document& d : documents_)
        if (d.number == wanted) {
            props_.insert(QStringLiteral("documentkind"), d.kind);
            props_.insert(QStringLiteral("documentsum"), d.sum);
            set_result(0, describe(0));
            return 0;
        }
    props_.remove(QStringLiteral("documentkind"));
    props_.remove(QStringLiteral("documentsum"));
    constexpr int kNoSuchDocument = 1;
    set_result(kNoSuchDocument, QStringLiteral("Документ не найден в фискальной памяти"));
    return kNoSuchDocument;
}

void EmulatedDevice::set_result(int code, const QString& description)
{
    props_.insert(QStringLiteral("resultcode"), code);
    // The name of the description property differs by device, so it comes from the derived class
    // and is lower-cased to match the keys of props_.
    props_.insert(description_property().toLower(), description);
}

QStringList EmulatedDevice::calls() const
{
    QStringList out;
    // Writes are journaled as name=value and calls by bare name, so dropping entries that contain
    // '=' leaves only the calls.
    for (const QString& entry : journal_)
        if (!entry.contains('='))
            out << entry;
    return out;
}

void EmulatedDevice::force_result(const QString& method, int code, int times, const QString& description, int after)
{
    Fault f;
    f.code = code;
    f.description = description;
    f.times = times;
    f.after = after;
    // A fault is keyed by its lower-cased name, so it replaces any fault already set for that
    // method, whatever its kind.
    faults_.insert(method.toLower(), f);
}

void EmulatedDevice::fail_after_acting(const QString& method, int code, int times, const QString& description)
{
    Fault f;
    f.code = code;
    f.description = description;
    f.times = times;
    f.after_acting = true;
    faults_.insert(method.toLower(), f);
}

void EmulatedDevice::throw_after_acting(const QString& method, const QString& message, int times)
{
    Fault f;
    f.throw_message = message;
    f.times = times;
    f.after_acting = true;
    faults_.insert(method.toLower(), f);
}

void EmulatedDevice::throw_on(const QString& method, const QString& message, int times, int after)
{
    Fault f;
    f.throw_message = message;
    f.times = times;
    f.after = after;
    faults_.insert(method.toLower(), f);
}

void EmulatedDevice::lose_connection_after(const QString& method, const QString& message)
{
    // Only one method can be armed at a time. lost_ is set only when that method is next called.
    lose_after_ = method.toLower();
    lost_message_ = message;
}

void EmulatedDevice::clear_faults()
{
    // Resetting lost_ makes a device that had stopped answering work again.
    faults_.clear();
    lose_after_.clear();
    lost_ = false;
}

QString EmulatedDevice::tape_file() const
{
    // The device name is part of the file name, so emulators that share the data folder keep
    // separate tapes and states.
    return QDir(dir_).filePath(QStringLiteral("fiscal_tape_%1.txt").arg(name_));
}

QString EmulatedDevice::state_file() const
{
    return QDir(dir_).filePath(QStringLiteral("fiscal_state_%1.json").arg(name_));
}

QStringList EmulatedDevice::tape() const
{
    QFile f(tape_file());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A missing file reads as an empty tape. Splitting text that ends in a newline leaves an empty
    // last element, and that element is dropped.
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void EmulatedDevice::print(const QString& line) { print(QStringList{line}); }

void EmulatedDevice::print(const QStringList& lines)
{
    // The folder is created on demand. Each line gets its own newline so that tape() can split the
    // lines back apart.
    QDir().mkpath(dir_);
    QFile f(tape_file());
    if (!f.open(QIODevice::Append | QIODevice::Text))
        throw DeviceError(QStringLiteral("Нет доступа к файлу ленты ") + tape_file());
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    f.write(bytes);
}

int EmulatedDevice::next_document_number(const QString& kind, double sum)
{
    // The new document takes the number one past the counter. When the memory grows past kMemory
    // (2000), the oldest entry is dropped, so find_document sees only the newest 2000 documents.
    documents_.append({document_number_ + 1, kind, sum});
    if (documents_.size() > kMemory)
        documents_.removeFirst();
    // Not saved here: the caller saves the new number together with the
    // document's end (closed, totals) in one write, as a register's fiscal
    // memory does. Saved apart, a crash between the two left a number
    // counted for a receipt still open, which was later annulled while the
    // payment had been taken as registered.
    return ++document_number_;
}

void EmulatedDevice::load_state()
{
    QFile f(state_file());
    // When there is no state file yet, the counter and the memory keep their initial values (0 and
    // empty).
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Unreadable JSON gives an empty object, and that resets the counter to 0 and clears the
    // memory.
    const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object();
    document_number_ = state.value(QStringLiteral("document_number")).toInt();
    documents_.clear();
    for (const QJsonValue& v : state.value(QStringLiteral("documents")).toArray()) {
        const QJsonArray d = v.toArray();
        // Each document is a three-element array [number, kind, sum], the same layout that
        // save_state writes.
        documents_.append({d.at(0).toInt(), d.at(1).toString(), d.at(2).toDouble()});
    }
    load_extra(state);
}

void EmulatedDevice::save_state()
{
    QJsonObject state;
    state.insert(QStringLiteral("document_number"), document_number_);
    QJsonArray memory;
    for (const Document& d : documents_)
        memory.append(QJsonArray{d.number, d.kind, d.sum});
    state.insert(QStringLiteral("documents"), memory);
    save_extra(state);
    QDir().mkpath(dir_);
    // QSaveFile replaces the state file only on commit, so a crash during the write leaves the
    // previous state whole.
    QSaveFile f(state_file());
    if (!f.open(QIODevice::WriteOnly))
        throw DeviceError(QStringLiteral("Нет доступа к файлу состояния ") + state_file());
    f.write(QJsonDocument(state).toJson());
    if (!f.commit())
        throw DeviceError(QStringLiteral("Нет доступа к файлу состояния ") + state_file());
}

QVariant EmulatedDevice::prop(const QString& name) const { return props_.value(name.toLower()); }

double EmulatedDevice::number_prop(const QString& name) const
{
    const QVariant v = prop(name);
    // Text may use a decimal comma, so "12,50" becomes "12.50" and reads as 12.5. Text that does
    // not parse gives 0.
    if (v.typeId() == QMetaType::QString) {
        QString text = v.toString().trimmed();
        text.replace(',', '.');
        return text.toDouble();
    }
    return v.toDouble();
}
