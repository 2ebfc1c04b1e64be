/*
 * Keeps numbered diagnostic lines in memory under a mutex and, when asked, also appends each one
 * to a rotated file. Listeners get each line through line_added after the lock is released. The
 * exception overload merges the context text into the message and also passes it to the error log.
 */
#include "DiagLog.h"

#include "Clock.h"
#include "ErrorLog.h"
#include "LogRotation.h"
#include "texts.h"

#include <QDir>
#include <QFile>

namespace {
constexpr int kMaxLines = 1000;
}

DiagLog::DiagLog(const Clock& clock, QString documents_dir, ErrorLog* error_log)
    : clock_(clock), documents_dir_(std::move(documents_dir)), error_log_(error_log)
{
}

void DiagLog::diag(const QString& text)
{
    const QDateTime now = clock_.now();
    QString line;
    bool to_file = false;
    int number = 0;
    {
        QMutexLocker lock(&mutex_);
        // The check runs before appending, so the list reaches 1001 lines (numbers 0 to 1000), and
        // the next line empties it and restarts the numbering at 0.
        if (lines_.size() > kMaxLines)
            lines_.clear();
        number = int(lines_.size());
        // Memory lines carry only the time of day; the file line below carries the full date and
        // time.
        line = QString::number(number) + QStringLiteral(") ") + texts::long_time(now.time()) + QStringLiteral(": ") + text;
        lines_.append(line);
        to_file = save_to_file_;
        if (to_file) {
            // Appended under the lock so that lines of two threads never interleave.
            rotate_log_if_full(file_path(), kLogFileMaxBytes, kLogFilesKept);
            QFile file(file_path());
            if (file.open(QIODevice::Append | QIODevice::Text))
                file.write((QString::number(number) + QStringLiteral(") ") + texts::date_time_text(now)
                            + QStringLiteral(": ") + text + '\n').toUtf8());
        }
    }
    // Emitted outside the lock, so a slot that calls lines() on a direct connection cannot block
    // on mutex_.
    emit line_added(line);
}

void DiagLog::diag(const QString& text, const QString& exception_class, const QString& exception_message)
{
    QString message = exception_message;
    // With text "Sync" and message "timeout" the line reads "Sync -- timeout"; an empty text is
    // always contained, so nothing is prefixed then.
    if (!message.contains(text))
        message = text + QStringLiteral(" -- ") + message;
    diag(message);
    if (error_log_)
        error_log_->append(exception_class, QString(), message);
}

QStringList DiagLog::lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

void DiagLog::set_save_to_file(bool on)
{
    QMutexLocker lock(&mutex_);
    save_to_file_ = on;
}

QString DiagLog::file_path() const { return QDir(documents_dir_).filePath(QStringLiteral("Zerimo_Sync.log")); }
