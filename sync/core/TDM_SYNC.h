#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "HttpTransport.h"

class AppContext;
class TDM_HTTP;

// The synchronisation with the back office, step by step: structure and
// script updates, the list of changed tables, the download of reference
// tables, stock remains and deletions. Every method works on the connection
// it is given (the sync thread's own), logs what it does and never throws;
// the result says whether the step did all it should.
class TDM_SYNC
{
public:
    TDM_SYNC(AppContext& ctx, TDM_HTTP& http);

    // One step of a run and whether it did all it should.
    struct StepResult
    {
        QString step;
        bool ok = false;
    };

    // The download part of a full run: structure and scripts, the list
    // request (which advances the run counters), deletions, table download.
    QList<StepResult> sync(const QSqlDatabase& db);

    // Everything a full run does after the session is renewed, in order;
    // `step` receives the step names shown on the main form.
    QList<StepResult> full_run(const QSqlDatabase& db, const QSqlDatabase& logs, const QString& version_date,
                               const std::function<void(const QString&)>& step);

    // --- structure and scripts ------------------------------------------------
    bool baseStructure(const QSqlDatabase& db);
    bool baseScripts(const QSqlDatabase& db);
    // Executes one statement and records its version under `key`.
    void ExecBaseScript(const QSqlDatabase& db, const QString& statement, const QString& version, const QString& key);

    // --- reference data -------------------------------------------------------
    struct Lists
    {
        bool answered = false;   // the back office answered the list request
        QStringList download;    // tables to download
        QString deletion;        // tables to check for deletions, each followed by ";"
    };
    Lists need_sync0(const QSqlDatabase& db) { return need_sync(db, list_a()); }
    Lists need_sync1(const QSqlDatabase& db) { return need_sync(db, list_b()); }
    Lists need_sync(const QSqlDatabase& db, const QStringList& tables);
    QString get_hash_sum(const QSqlDatabase& db, const QString& table);

    // Downloads the listed tables; false when a table failed or the internet went away.
    bool download_tables(const QSqlDatabase& db, const QStringList& tables);
    // Writes one table's answer; false (and the marker unmoved) on any failure.
    bool insertToBase(const QSqlDatabase& db, const QStringList& lines, const QString& table);

    bool remains_update(const QSqlDatabase& db);

    // --- deletions ------------------------------------------------------------
    bool delete_check(const QSqlDatabase& db, const QString& deletion_list);
    bool delete_do(const QSqlDatabase& db, const QString& table);
    bool delete_orders(const QSqlDatabase& db, bool one_month_limit);

    // --- upload -----------------------------------------------------------------
    // Sends everything not yet linked, kind by kind; false when the run ended
    // because the internet went away four times in a row, or when a record
    // went unanswered (it goes out again next run).
    bool reverseSync(const QSqlDatabase& db, const QSqlDatabase& logs);
    bool sync_cassa(const QSqlDatabase& db);
    bool upload_docs(const QSqlDatabase& db);
    bool send_statistics(const QSqlDatabase& db, const QString& version_date);
    static QString encode_script(QString script);

    // A paid receipt looked up at the back office for a return.
    struct ReturnReceipt
    {
        QString error;                 // the text to show; empty when found
        QStringList header;            // the header line's fields
        QList<QStringList> lines;      // the receipt lines' fields
    };
    // By its number and the day it was paid (`by_number_only`), or by its
    // number and the minute it was paid.
    ReturnReceipt return_lookup(const QSqlDatabase& db, const QDateTime& paid, bool by_number_only, const QString& idout);

    static const QStringList& list_a();
    static const QStringList& list_b();
    // Every table the back office may name.
    static bool is_synchronised_table(const QString& table);

private:
    struct UploadRun;
    bool upload_internet(UploadRun& run);
    QHash<int, FormFields> order_lines(const QSqlDatabase& db, const QList<int>& order_ids, bool new_lines_only);
    void upload_shifts(const QSqlDatabase& db, UploadRun& run);
    // One record of a single-record kind (the table's name is the kind);
    // false when the run ended for want of the internet. With
    // `unchanged_sql` ("AND column = ? ...") and its values, the record is
    // marked only if it still holds what was sent.
    bool upload_single(const QSqlDatabase& db, UploadRun& run, const QString& table, const QVariant& id,
                       const QString& value, const QString& answer_log, const QString& idlink_failure,
                       const QString& unchanged_sql = {}, const QVariantList& unchanged_values = {});
    void upload_orders(const QSqlDatabase& db, UploadRun& run, bool open_orders);
    // A multi-record kind (the table's name is the kind): one request, one id per record.
    bool upload_records(const QSqlDatabase& db, UploadRun& run, const QString& kind, const QString& prefix,
                        const QList<std::pair<QVariant, QString>>& records, const QString& log_text);
    void upload_strange_actions(const QSqlDatabase& db, UploadRun& run);
    void upload_journal(const QSqlDatabase& logs, UploadRun& run);
    void upload_working_time(const QSqlDatabase& db, UploadRun& run);
    void upload_bookings(const QSqlDatabase& db, UploadRun& run);
    void upload_scripts(const QSqlDatabase& db, UploadRun& run);
    bool upload_front_status(const QSqlDatabase& db, UploadRun& run);

    AppContext& ctx_;
    TDM_HTTP& http_;
};
