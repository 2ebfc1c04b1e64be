#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class Store;
struct WorkplaceIdentity;

struct StoredDocument
{
    qint64 id = 0;     // the back office's id, answered to the workstation
    qint64 number = 0; // per-account running number (user scripts)
};

// What workstations upload, one record per workplace, kind and local id: a
// record sent again (a retry, or a changed shift or order) replaces the
// stored one and keeps its id, so the workstation always gets the same id.
// Each upload is also kept as an arrival, so a document sent twice shows.
class Documents
{
public:
    explicit Documents(Store& store) : store_(store) {}

    // `idout`, `created_at` and `closed_at` are kept apart for lookups. Hold the lock.
    std::optional<StoredDocument> put(const WorkplaceIdentity& who, const QString& type, const QString& local_id,
                                      const QJsonObject& record, const QString& idout = {},
                                      const QString& created_at = {}, const QString& closed_at = {});

    // The latest receipt of the account with this number, created or closed
    // at a time beginning with `moment_prefix` ("yyyy-MM-dd" or "yyyy-MM-dd HH:mm").
    std::optional<QJsonObject> find_receipt(int account_id, const QString& idout, const QString& moment_prefix,
                                            qint64* id);

    // The quantity of each item already returned of receipt `receipt_id`:
    // the lines of the account's returns (receipts whose parent is it).
    QHash<qint64, double> returned_by_item(int account_id, qint64 receipt_id);

    // Everything stored of a kind, oldest first, for tests.
    QJsonArray all(const QString& type);
    // Every upload of a kind after the arrival `after`, oldest first, for tests.
    QJsonArray arrivals(const QString& type, qint64 after = 0);

private:
    Store& store_;
};
