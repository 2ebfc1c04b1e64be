/*
 * Fetches item pictures into a picture folder under the documents directory. Init selects the
 * s_pictures rows that changed since the s_pictures_dwn marker or whose file is missing, and hands
 * them to DownloadFiles. Init then moves that marker to the s_pictures option, whatever the
 * outcome. DownloadFiles checks each address and name, fetches it without cookies, and writes the
 * bytes under the item id, keeping the previous file as a copy with a trailing underscore.
 */
#include "TDMDownload.h"

#include "AppContext.h"
#include "HttpTransport.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QUrl>

namespace {
// Default for both markers when their option is absent.
const QString kNeverFetched = QStringLiteral("1900-06-22 08:43:31");
}

TDMDownload::TDMDownload(AppContext& ctx, HttpTransport& transport) : ctx_(ctx), transport_(transport) {}

QString TDMDownload::picture_folder() const { return QDir(ctx_.paths().documents_dir).filePath(QStringLiteral("Zerimo_Pic")); }

bool TDMDownload::Init(const QSqlDatabase& db)
{
    const QString fetched_up_to = ctx_.base().get_option(QStringLiteral("s_pictures_dwn"), kNeverFetched, db);
    const QDateTime since = sql::to_datetime(fetched_up_to);
    QSqlQuery q(db);
    QString error;
    if (!sql::exec(q, QStringLiteral("SELECT name, items_id, dtedit FROM s_pictures ORDER BY id"), {}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка загрузки файла: s_pictures: ") + error);
        return false;
    }
    const QDir folder(picture_folder());
    QList<Entry> entries;
    while (q.next()) {
        const QString item = q.value(1).toString();
        const QDateTime changed = sql::to_datetime(q.value(2));
        // A row counts as new when either date fails to parse, so an unreadable marker fetches
        // every row; otherwise rows changed at or after the marker are taken again.
        const bool is_new = !since.isValid() || !changed.isValid() || changed >= since;
        // Unchanged rows are still fetched when their file has gone from the folder.
        if (is_new || !QFile::exists(folder.filePath(item)))
            entries.append({q.value(0).toString(), item});
    }
    const bool ok = DownloadFiles(entries);
    // The marker advances even when some downloads failed; such a row comes back next time only if
    // its file is missing.
    ctx_.base().set_option(QStringLiteral("s_pictures_dwn"),
                           ctx_.base().get_option(QStringLiteral("s_pictures"), kNeverFetched, db), db);
    return ok;
}

bool TDMDownload::DownloadFiles(const QList<Entry>& entries)
{
    QDir().mkpath(picture_folder());
    const QDir folder(picture_folder());
    bool all_ok = true;
    for (const Entry& e : entries) {
        // The file is named after the item: only a number may become a path,
        // and only web and FTP addresses are fetched.
        bool numeric = false;
        // The parse only checks the name: a whole number keeps it a plain file name inside the
        // folder.
        e.item_id.toLongLong(&numeric);
        const QString scheme = QUrl(e.address).scheme().toLower();
        if (!numeric || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))) {
            ctx_.diag(QStringLiteral("Ошибка загрузки файла: ") + e.address + QStringLiteral(": адрес или имя не принимаются"));
            all_ok = false;
            continue;
        }
        HttpRequest request;
        request.url = e.address;
        // Each picture uses a fresh connection, no cookies and a 30 s idle time-out; allow_ftp
        // lets ftp addresses through the transport.
        request.timeout_ms = 30000;
        request.use_cookies = false;
        request.keep_alive = false;
        request.allow_ftp = true;
        const HttpResult result = transport_.perform(request);
        if (!result.ok) {
            ctx_.diag(QStringLiteral("Ошибка загрузки файла: ") + e.address + QStringLiteral(": ") + result.error);
            all_ok = false;
            continue;
        }
        // An empty answer is neither saved nor counted as a failure, so the existing file stays as
        // it is.
        if (result.bytes.isEmpty())
            continue; // nothing to save
        const QString path = folder.filePath(e.item_id);
        if (QFile::exists(path)) {
            // The previous picture is copied to the same name plus an underscore; the old copy is
            // removed first because QFile::copy does not overwrite.
            QFile::remove(path + QLatin1Char('_'));
            QFile::copy(path, path + QLatin1Char('_'));
        }
        QFile file(path);
        // A short write is reported the same way as a failed open, and the batch result becomes
        // false.
        if (!file.open(QIODevice::WriteOnly) || file.write(result.bytes) != result.bytes.size()) {
            ctx_.diag(QStringLiteral("Ошибка загрузки файла: ") + e.address + QStringLiteral(": ") + file.errorString());
            all_ok = false;
        }
    }
    return all_ok;
}
