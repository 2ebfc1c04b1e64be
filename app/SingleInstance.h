#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <functional>

// One running program per user. The first start holds the lock file and
// listens beside it; a later start asks that one to bring its window to the
// front and ends, so a second tap on the desktop icon (or a kiosk restart
// racing a slow exit) never opens a second till on the same data.
class SingleInstance : public QObject
{
public:
    explicit SingleInstance(const QString& lock_path);

    // True when this start is the only one; it then listens for later starts.
    bool acquire();
    QLockFile::LockError error() const { return lock_.error(); }
    // Asks the running program to show its window; true when it answered.
    bool ask_running_to_show();

    // Called in the running program when a later start asked for it.
    std::function<void()> on_show_requested;

private:
    QLockFile lock_;
    QString socket_name_;
    QLocalServer server_;
};
