/*
 * Lets one program run per lock file and lets a later start reach it over a local socket named
 * after the lock. The first start takes the lock in acquire, then answers each "show" line by
 * calling on_show_requested and replying "shown". A later start, whose acquire failed, calls
 * ask_running_to_show and waits up to two seconds for each step of that exchange.
 */
#include "SingleInstance.h"

#include <QLocalSocket>

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");
constexpr int kAnswerMs = 2000;
} // namespace

SingleInstance::SingleInstance(const QString& lock_path)
    : lock_(lock_path), socket_name_(lock_path + QStringLiteral(".socket"))
{
    // A stale time of 0 turns off QLockFile's age-based stale check, so a long-running program's
    // lock is never taken over just for being old.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::acquire()
{
    if (!lock_.tryLock(0))
        return false;
    // The lock is ours, so a socket left behind belongs to a program that died.
    QLocalServer::removeServer(socket_name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socket_name_);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // A peer whose data does not begin with "show\n" gets no answer, and its socket is
                // deleted when it disconnects.
                if (!peer->readAll().startsWith(kShow))
                    return;
                if (on_show_requested)
                    on_show_requested();
                peer->write(kShown);
                peer->flush();
            });
        }
    });
    return true;
}

bool SingleInstance::ask_running_to_show()
{
    QLocalSocket socket;
    socket.connectToServer(socket_name_);
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(kAnswerMs) || !socket.waitForReadyRead(kAnswerMs))
        return false;
    return socket.readAll().startsWith(kShown);
}
