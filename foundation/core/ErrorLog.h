#pragma once

#include <QMutex>
#include <QString>

class Clock;

// The error log file "Zerimo_Error.log" in the documents folder: one line
// per unhandled error, for support to read later.
class ErrorLog
{
public:
    ErrorLog(const Clock& clock, QString documents_dir);

    // Appends: date-time ": " class " " unit " исключение с сообщением "message" ".
    void append(const QString& exception_class, const QString& unit, const QString& message);
    QString file_path() const;

private:
    const Clock& clock_;
    QString documents_dir_;
    QMutex mutex_;
};
