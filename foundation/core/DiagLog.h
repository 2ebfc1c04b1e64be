#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class Clock;
class ErrorLog;

// The diagnostic log: numbered, timestamped lines held in memory for the
// memo on the main screen, emptied when it grows past 1000 lines, and copied
// to "Zerimo_Sync.log" in the documents folder when the workstation asks for
// it. Written from every thread; never throws and never fails its caller.
class DiagLog : public QObject
{
    Q_OBJECT
public:
    DiagLog(const Clock& clock, QString documents_dir, ErrorLog* error_log = nullptr);

    // Adds one line "n) H:mm:ss: text".
    void diag(const QString& text);

    // Adds a line for a caught exception: its message prefixed with `text`
    // and " -- " (unless it already holds it); the exception also goes to
    // the error log.
    void diag(const QString& text, const QString& exception_class, const QString& exception_message);

    QStringList lines() const;
    void set_save_to_file(bool on);
    QString file_path() const;

signals:
    // Emitted from the writing thread; the main screen connects queued.
    void line_added(const QString& line);

private:
    const Clock& clock_;
    QString documents_dir_;
    ErrorLog* error_log_;
    mutable QMutex mutex_;
    QStringList lines_;
    bool save_to_file_ = false;
};
