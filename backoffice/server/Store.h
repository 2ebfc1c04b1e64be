#pragma once

#include "SchemaSource.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <mutex>

// The back office's own SQLite store in its data folder: accounts, sessions,
// the reference tables it serves (the workstation's columns plus a change
// marker) and what workstations upload.
//
// Every request thread gets its own connection (a QSqlDatabase belongs to the
// thread that opened it); one lock makes each operation see and leave a
// consistent store, which is plenty for a development server.
class Store
{
public:
    explicit Store(QString data_dir);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Creates or upgrades the store. Call once, before serving.
    bool open(const SchemaSource& schema, QString* error);

    QSqlDatabase db();
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // A change marker later than every marker given before (a date-time text
    // with milliseconds), so that "rows changed after X" never misses a change
    // made in the same second as a download. Hold the lock.
    QString next_marker();

    // The reference tables the workstation downloads (fixed: names from here
    // are the only ones ever spliced into statements).
    static const QStringList& reference_tables();
    // Whether the table is one of them and the structure defines it.
    bool is_reference_table(const QString& table) const { return served_columns_.contains(table); }
    // The columns served for a table, in table order: the workstation's
    // columns without the search copies, which the workstation fills itself.
    QStringList served_columns(const QString& table) const { return served_columns_.value(table); }
    // Every column of a reference table that may be written through the admin API.
    bool has_column(const QString& table, const QString& column) const;

    QString data_dir() const { return data_dir_; }

    // Meta values of the store (seed, versions, last marker).
    QString meta(const QString& key, const QString& fallback = {});
    bool set_meta(const QString& key, const QString& value);

private:
    bool create_own_tables(QString* error);
    bool apply_reference_structure(const SchemaSource& schema, QString* error);
    bool apply_statements(const QList<SchemaStatement>& statements, const QString& version_key, QString* error);
    bool ensure_markers(QString* error);
    void read_columns();

    QString data_dir_;
    QString file_;
    int instance_;
    std::recursive_mutex mutex_;
    std::mutex names_mutex_;
    QStringList connection_names_;
    QHash<QString, QStringList> served_columns_;
    QHash<QString, QStringList> all_columns_;
    QString last_marker_;
};

// Commits on commit(), rolls back otherwise.
class StoreTransaction
{
public:
    explicit StoreTransaction(QSqlDatabase db) : db_(std::move(db)) { active_ = db_.transaction(); }
    ~StoreTransaction()
    {
        if (active_)
            db_.rollback();
    }
    // Whether this one began a transaction (not when one was open already).
    bool active() const { return active_; }
    bool commit()
    {
        const bool ok = active_ && db_.commit();
        active_ = false;
        return ok;
    }

private:
    QSqlDatabase db_;
    bool active_ = false;
};
