#pragma once

#include "AutomationObject.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

class Clock;

// What every emulated device shares: case-insensitive properties, a journal
// of the writes and calls it received, fault injection, the printed tape and
// the state kept in the data folder so that a register remembers its shift
// and document counter across runs.
class EmulatedDevice : public AutomationObject
{
public:
    // `name` names the files: "fiscal_tape_<name>.txt", "fiscal_state_<name>.json".
    EmulatedDevice(QString name, QString state_dir, const Clock& clock);

    void set(const QString& property, const QVariant& value) override;
    QVariant get(const QString& property) override;
    int call(const QString& method, const QVariantList& args = {}) override;

    // --- journal: "Name=value" for writes, "Name" for calls, in order ----
    QStringList journal() const { return journal_; }
    // Only the calls.
    QStringList calls() const;
    void clear_journal() { journal_.clear(); }

    // --- fault injection ----------------------------------------------------
    // The next `times` calls of `method` answer `code` without doing anything
    // (times < 0: every call), after `after` calls that go through. A property
    // name refuses its writes the same way. The description is the device's
    // own text for the code unless one is given.
    void force_result(const QString& method, int code, int times = 1, const QString& description = {}, int after = 0);
    // The next `times` calls of `method` raise DeviceError(message), after
    // `after` calls that go through.
    void throw_on(const QString& method, const QString& message, int times = 1, int after = 0);
    // The same two faults after the device did the work: the next `times`
    // calls of `method` act (print, close the document, count it) and then
    // answer `code`, as a register whose paper ran out while it printed a
    // receipt it had already closed...
    void fail_after_acting(const QString& method, int code, int times = 1, const QString& description = {});
    // ... or raise DeviceError(message), as a driver that lost the answer.
    void throw_after_acting(const QString& method, const QString& message, int times = 1);
    // The next call of `method` acts and then the device stops answering, as
    // a register whose cable came out while it printed: that call and every
    // later call, property write and read raise DeviceError(message) until
    // clear_faults().
    void lose_connection_after(const QString& method, const QString& message);
    void clear_faults();

    // --- tape and counter ------------------------------------------------------
    QString tape_file() const;
    QString state_file() const;
    // Every line the device printed, oldest first.
    QStringList tape() const;
    // The number of the last document the device printed (persistent).
    int last_document_number() const { return document_number_; }

    // One document of the register's fiscal memory: its number, its kind
    // ("sale", "return", "buy", "cash_in", "cash_out", "x_report",
    // "z_report", "annulled") and its sum. The driver finds one by number:
    // DocumentNumber written, FindDocument called, DocumentKind and
    // DocumentSum read (result 0; another code when the memory has none).
    struct Document
    {
        int number = 0;
        QString kind;
        double sum = 0;
    };
    QList<Document> documents() const { return documents_; }

protected:
    // Performs a method (lower-case name); answers the result code.
    virtual int perform(const QString& method, const QVariantList& args) = 0;
    // Values computed from the state (lower-case name); invalid for stored ones.
    virtual QVariant computed_property(const QString& name) { return {}; }
    // Whether writing the property (lower-case name) is an operation with a result.
    virtual bool write_sets_result(const QString& name) const { return false; }
    // The device's text for a result code.
    virtual QString describe(int code) const = 0;
    // Names of the result code and description properties.
    virtual QString description_property() const = 0;

    virtual void save_extra(QJsonObject& state) const {}
    virtual void load_extra(const QJsonObject& state) {}

    // Loads the persistent state; derived constructors call it.
    void load_state();
    void save_state();

    QVariant prop(const QString& name) const;
    QString text_prop(const QString& name) const { return prop(name).toString(); }
    double number_prop(const QString& name) const;
    int int_prop(const QString& name) const { return int(number_prop(name)); }

    void print(const QString& line);
    void print(const QStringList& lines);
    // Closes a document of `kind` and `sum`: the counter goes up and the
    // fiscal memory keeps it (the caller saves the state).
    int next_document_number(const QString& kind, double sum = 0);

    const Clock& clock_;

private:
    struct Fault
    {
        int code = 0;
        QString description;
        QString throw_message;
        int times = 1;
        int after = 0;
        bool after_acting = false;
    };

    void set_result(int code, const QString& description);
    int find_document();

    QString name_;
    QString dir_;
    QHash<QString, QVariant> props_; // lower-case names
    QStringList journal_;
    QHash<QString, Fault> faults_;   // lower-case method names
    QString lose_after_;             // lower-case method name
    QString lost_message_;
    bool lost_ = false;
    int document_number_ = 0;
    QList<Document> documents_; // the newest kMemory documents
    static constexpr int kMemory = 2000;
};

// A property value as the journal and the tape show it.
QString device_text(const QVariant& value);
