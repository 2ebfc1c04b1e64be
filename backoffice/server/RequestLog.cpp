/*
 * Keeps a bounded list of logged requests behind a mutex. add masks password fields and drops the
 * oldest entries past the limit, entries returns a copy, and to_json serialises that copy, so the
 * JSON is built outside the lock.
 */
#include "RequestLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void RequestLog::add(LoggedRequest entry)
{
    // The log is served to any caller on the machine: it keeps which fields
    // came, never a password.
    for (auto& [name, value] : entry.fields)
        if (name.contains(QLatin1String("password"), Qt::CaseInsensitive) || name == QLatin1String("pass"))
            value = QStringLiteral("***");
    std::lock_guard lock(mutex_);
    entries_.append(std::move(entry));
    // With a limit of 20000, the 20001st entry removes the oldest one.
    if (entries_.size() > limit_)
        entries_.remove(0, entries_.size() - limit_);
}

void RequestLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

QList<LoggedRequest> RequestLog::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

QByteArray RequestLog::to_json() const
{
    QJsonArray all;
    for (const LoggedRequest& entry : entries()) {
        QJsonArray fields;
        for (const auto& [name, value] : entry.fields)
            fields.append(QJsonArray{name, value});
        all.append(QJsonObject{{QStringLiteral("method"), entry.method},
                               {QStringLiteral("path"), entry.path},
                               {QStringLiteral("fields"), fields}});
    }
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}
