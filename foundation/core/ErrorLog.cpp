/*
 * Appends one timestamped line per reported error to a size-rotated file in the documents folder.
 * A mutex keeps the writes of different threads apart.
 */
#include "ErrorLog.h"

#include "Clock.h"
#include "LogRotation.h"
#include "texts.h"

#include <QDir>
#include <QFile>

ErrorLog::ErrorLog(const Clock& clock, QString documents_dir)
    : clock_(clock), documents_dir_(std::move(documents_dir))
{
}

void ErrorLog::append(const QString& exception_class, const QString& unit, const QString& message)
{
    // The line is built before taking the lock; the folder is created and the file rotated on
    // every call, so a removed folder is made again.
    const QString line = texts::date_time_text(clock_.now()) + QStringLiteral(": ") + exception_class + ' ' + unit
        + QStringLiteral(" исключение с сообщением \"") + message + QStringLiteral("\" \n");
    QMutexLocker lock(&mutex_);
    QDir().mkpath(documents_dir_);
    rotate_log_if_full(file_path(), kLogFileMaxBytes, kLogFilesKept);
    QFile file(file_path());
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8());
}

QString ErrorLog::file_path() const { return QDir(documents_dir_).filePath(QStringLiteral("Zerimo_Error.log")); }
