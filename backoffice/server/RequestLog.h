#pragma once

#include "FormFields.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>

struct LoggedRequest
{
    QString method;
    QString path;
    FormFields fields;
};

// Every protocol request the server received, oldest first, so that a test
// can assert exactly what the workstation sent. Bounded: past the limit the
// oldest entries go, so a demo left running for days does not grow forever.
class RequestLog
{
public:
    explicit RequestLog(int limit = 20000) : limit_(limit) {}

    void add(LoggedRequest entry);
    void clear();
    QList<LoggedRequest> entries() const;
    // [{"method":..,"path":..,"fields":[[name,value],...]}, ...]
    QByteArray to_json() const;

private:
    const int limit_;
    mutable std::mutex mutex_;
    QList<LoggedRequest> entries_;
};
