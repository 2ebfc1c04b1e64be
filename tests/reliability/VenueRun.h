#pragma once
// A venue of several workstations on one database of the test's MariaDB
// server, each a process of venue_driver with its own data folder (its
// emulated register, card terminals and PDF prints), settings and ledger.
// The first one is the venue's synchronisation workplace. Used by the venue
// part of the reliability stage and by its benchmark.
#include "DatabaseTest.h"
#include "TestWorkstation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <vector>

namespace venue {

class Venue
{
public:
    Venue(int workstations, QString backoffice_url) : count_(workstations), url_(std::move(backoffice_url))
    {
        dir_.setAutoRemove(!qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"));
        env_ = test_workstation::private_user_environment(dir_.path());
        env_.remove(QStringLiteral("ZERIMO_PAYMENT_KILL_AT"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        processes_.resize(size_t(count_));
    }
    ~Venue()
    {
        stop_all();
        if (!database_.isEmpty() && !qEnvironmentVariableIsSet("ZERIMO_KEEP_TEST_DIR"))
            MariaDbServer::drop_database(database_);
    }
    Venue(const Venue&) = delete;
    Venue& operator=(const Venue&) = delete;

    int workstations() const { return count_; }
    QString folder() const { return dir_.path(); }
    QString data(int w) const { return dir_.filePath(QStringLiteral("data%1").arg(w)); }
    QString settings(int w) const { return dir_.filePath(QStringLiteral("ws%1.ini").arg(w)); }

    // The first workstation made the demo workplace on a new database of the
    // test server and synchronised once; the others its copies (the same
    // database, their own folders, nothing paid on their registers yet).
    // Empty when all went well, else what failed.
    QString prepare()
    {
        QString output, sqlite_file;
        const QString failed = test_workstation::prepare_demo_workstation(
            url_, true, [&](const QStringList& args, const QByteArray& input) { return zerimo(args, input, &output); }, output,
            &database_, &sqlite_file);
        if (!failed.isEmpty())
            return failed;
        for (int w = 2; w <= count_; ++w)
            if (!QFile::copy(settings(1), settings(w)) || !copy_folder(data(1), data(w)))
                return QStringLiteral("workstation %1 not copied").arg(w);
        return {};
    }

    // Starts every workstation on `orders` orders of its own, pausing up to `pause_ms` between steps.
    void start_all(int orders, int pause_ms, QRandomGenerator& rng)
    {
        orders_ = orders;
        pause_ms_ = pause_ms;
        for (int w = 1; w <= count_; ++w)
            start(w, rng.generate());
    }
    int running() const
    {
        int n = 0;
        for (const auto& p : processes_)
            n += p != nullptr;
        return n;
    }
    // Waits up to `ms` for the workstations; what those that ended with a failure printed.
    QString wait(int ms)
    {
        QString failures;
        for (int waited = 0; waited < ms && running() > 0; waited += 100) {
            QThread::msleep(100);
            for (int w = 1; w <= count_; ++w) {
                std::unique_ptr<QProcess>& p = processes_[size_t(w - 1)];
                // Without an event loop a process is seen to end only when waited for.
                if (!p || (p->state() != QProcess::NotRunning && !p->waitForFinished(0)))
                    continue;
                if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
                    failures += QStringLiteral("workstation %1 ended with %2:\n%3\n")
                                    .arg(w)
                                    .arg(p->exitStatus() == QProcess::CrashExit ? QStringLiteral("a crash")
                                                                                : QString::number(p->exitCode()))
                                    .arg(log_tail(w));
                p.reset();
            }
        }
        return failures;
    }
    // Kills a running workstation (SIGKILL) and starts it again; false when none runs.
    bool kill_and_restart(QRandomGenerator& rng)
    {
        QList<int> alive;
        for (int w = 1; w <= count_; ++w)
            if (processes_[size_t(w - 1)] && processes_[size_t(w - 1)]->state() == QProcess::Running)
                alive.append(w);
        if (alive.isEmpty())
            return false;
        const int w = alive.at(int(rng.bounded(quint32(alive.size()))));
        std::unique_ptr<QProcess>& p = processes_[size_t(w - 1)];
        ::kill(pid_t(p->processId()), SIGKILL);
        p->waitForFinished(10000);
        p.reset();
        append_log(w, "--- killed ---\n");
        start(w, rng.generate());
        return true;
    }
    void stop_all()
    {
        for (auto& p : processes_)
            if (p) {
                p->kill();
                p->waitForFinished(10000);
                p.reset();
            }
    }
    // The last run of the day on the synchronisation workplace; its exit code, what it printed in `output`.
    int close_day(QString* output)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VENUE_DRIVER), arguments(1, 1) + QStringList{QStringLiteral("--close")});
        p.waitForFinished(10 * 60 * 1000);
        *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }

    // Every row a statement gives on the venue's database, its columns joined by a space.
    QStringList rows(const QString& statement)
    {
        QStringList values;
        {
            QSqlDatabase db = test_workstation::open(QStringLiteral("venue_look"), true, database_, {});
            QSqlQuery q(db);
            if (q.exec(statement))
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    values.append(row.join(' '));
                }
            else
                std::fprintf(stderr, "venue: %s failed\n", qPrintable(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("venue_look"));
        return values;
    }

    QString tape(int w) const { return QDir(data(w)).filePath(QStringLiteral("fiscal_tape_shtrih.txt")); }
    // The register's fiscal memory: [number, kind, sum] per document.
    QJsonArray register_documents(int w) const
    {
        QFile state(QDir(data(w)).filePath(QStringLiteral("fiscal_state_shtrih.json")));
        return state.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(state.readAll()).object().value("documents").toArray()
                                               : QJsonArray{};
    }
    // The workstation's ledger lines of one kind, split at spaces.
    QList<QStringList> ledger(int w, const QString& kind) const
    {
        QList<QStringList> lines;
        for (const QString& line : ledger_lines(w))
            if (line.section(' ', 0, 0) == kind)
                lines.append(line.split(' '));
        return lines;
    }
    // Every text the workstation showed its users.
    QStringList shown(int w) const
    {
        QStringList texts;
        for (const QString& line : ledger_lines(w))
            if (line.startsWith(QStringLiteral("shown ")))
                texts << line.mid(6);
        return texts;
    }

private:
    QStringList arguments(int w, quint32 seed) const
    {
        QStringList args{QStringLiteral("--data-dir"), data(w), QStringLiteral("--settings"), settings(w),
                         QStringLiteral("--wpid"), QString::number(w), QStringLiteral("--ledger"), ledger_file(w),
                         QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--orders"), QString::number(orders_),
                         QStringLiteral("--pause-ms"), QString::number(pause_ms_)};
        if (w == 1)
            args << QStringLiteral("--sync");
        return args;
    }
    void start(int w, quint32 seed)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(log_file(w), QIODevice::Append);
        p->start(QStringLiteral(VENUE_DRIVER), arguments(w, seed));
        p->waitForStarted(10000);
        processes_[size_t(w - 1)] = std::move(p);
    }
    QString ledger_file(int w) const { return dir_.filePath(QStringLiteral("ledger%1.txt").arg(w)); }
    QString log_file(int w) const { return dir_.filePath(QStringLiteral("driver%1.log").arg(w)); }
    QStringList ledger_lines(int w) const
    {
        QFile f(ledger_file(w));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList{};
    }
    QString log_tail(int w) const
    {
        QFile f(log_file(w));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
    }
    void append_log(int w, const char* text) const
    {
        QFile f(log_file(w));
        if (f.open(QIODevice::Append))
            f.write(text);
    }

    int zerimo(const QStringList& args, const QByteArray& input, QString* output)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(ZERIMO_BINARY),
                QStringList{QStringLiteral("--data-dir"), data(1), QStringLiteral("--settings"), settings(1)} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::CrashExit ? -9 : p.exitCode();
    }
    static bool copy_folder(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
                return false;
        }
        return true;
    }

    int count_;
    QString url_;
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QString database_;
    int orders_ = 0, pause_ms_ = 0;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace venue
