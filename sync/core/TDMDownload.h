#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class AppContext;
class HttpTransport;

// Item pictures for the menu buttons, fetched by the addresses the back
// office keeps in s_pictures into the picture folder, one file per item.
class TDMDownload
{
public:
    TDMDownload(AppContext& ctx, HttpTransport& transport);

    // Fetches the pictures that are new or missing and advances s_pictures_dwn.
    bool Init(const QSqlDatabase& db);

    struct Entry
    {
        QString address;
        QString item_id; // the local file name
    };
    // Fetches each entry into the picture folder; false when any failed.
    bool DownloadFiles(const QList<Entry>& entries);

    QString picture_folder() const;

private:
    AppContext& ctx_;
    HttpTransport& transport_;
};
