/*
 * Starts the real program against a local back office on a fresh SQLite data folder. Each test
 * first writes the workstation's settings through the program's "config set" command, then starts
 * it with a ready file and polls until that file appears. The first test checks which back office
 * paths were requested during the login. The second sets an exit password on the back office,
 * checks that a second start hands over to the running one, and checks that SIGTERM still ends the
 * first program with exit code 0.
 */
#include "BackofficeServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// The program's environment with its user's folders inside `dir`, offscreen.
static QProcessEnvironment program_environment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    // The runtime folder is made with owner-only permissions (0700), the mode an XDG runtime
    // directory is expected to have.
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    // The offscreen platform lets the graphical program run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(dir.filePath("runtime"));
    QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// The program on a fresh data folder, pointed at the development back office:
// it logs its workplace in and reaches the login pad.
TEST(ProgramStart, FreshWorkstationLogsInAndReachesTheLoginPad)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    const QString settings = dir.filePath("workstation.ini");
    const QString data = dir.filePath("data");
    const QProcessEnvironment env = program_environment(dir);

    // Each call is a separate run of the program that sets one setting and exits. The return value
    // is its exit code after at most 30 seconds.
    const auto config = [&](const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data, "--settings", settings, "config", "set"} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return p.exitCode();
    };
    ASSERT_EQ(config({"base_type", "sqlite"}), 0);
    ASSERT_EQ(config({"develop_url", server.url()}), 0);
    ASSERT_EQ(config({"login", "kassa1.democafe"}), 0);
    ASSERT_EQ(config({"saveLogin", "1"}), 0);
    // The password comes on standard input, not as an argument.
    ASSERT_EQ(config({"pass"}, "demo\n"), 0);

    const QString ready = dir.filePath("ready");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(ZERIMO_BINARY, {"--data-dir", data, "--settings", settings, "--ready-file", ready});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // The loop stops early if the program exits, so a failed start does not wait the full 60
    // seconds.
    while (!QFile::exists(ready) && program.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(100);
    const bool reached = QFile::exists(ready);
    // The program is ended whether or not it got ready, so a failed assertion leaves no process
    // running.
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(reached) << program.readAll().toStdString();

    const QStringList paths = server.request_paths();
    EXPECT_TRUE(paths.contains("/login_ajax.php")) << paths.join(",").toStdString();
    EXPECT_TRUE(paths.contains("/front/php_local/answerToCheckConnection.php"));
    EXPECT_EQ(program.exitCode(), 0) << "a terminate request ends the program cleanly";
}

// A terminate request (a service manager, Ctrl+C) ends the program even where
// a person leaving would be asked the exit password or told to wait for the
// synchronisation.
TEST(ProgramStart, ASecondStartRaisesTheRunningOneAndTerminateEndsIt)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    // With an exit password set, a person leaving would be asked for it; the terminate request
    // below must not be.
    ASSERT_TRUE(server.set_value("s_automated_point", 1, "pwdexit", "7777"));
    QTemporaryDir dir;
    const QString settings = dir.filePath("workstation.ini");
    const QString data = dir.filePath("data");
    const QProcessEnvironment env = program_environment(dir);
    const auto run = [&](const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZERIMO_BINARY, QStringList{"--data-dir", data, "--settings", settings} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.exitCode();
    };
    for (const QStringList& args : {QStringList{"config", "set", "base_type", "sqlite"},
                                    QStringList{"config", "set", "develop_url", server.url()},
                                    QStringList{"config", "set", "login", "kassa1.democafe"},
                                    QStringList{"config", "set", "saveLogin", "1"}})
        ASSERT_EQ(run(args), 0) << args.join(' ').toStdString();
    ASSERT_EQ(run({"config", "set", "pass"}, "demo\n"), 0);

    const QString ready = dir.filePath("ready");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(ZERIMO_BINARY, {"--data-dir", data, "--settings", settings, "--ready-file", ready});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(ready) && program.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(ready)) << program.readAll().toStdString();
    // Gives the start's synchronisation time to bring the exit password from the back office, or
    // leaves it still running when the terminate request arrives.
    QThread::msleep(3000); // the start's synchronisation brings the exit password, or is still running

    // A second start brings the running program to the front and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(ZERIMO_BINARY, {"--data-dir", data, "--settings", settings});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second start reports that the running program was brought to the front and exits with
    // code 0.
    EXPECT_TRUE(QString::fromUtf8(second.readAll()).contains("Программа уже запущена: ее окно выведено на передний план."));
    QElapsedTimer asked;
    asked.start();
    QByteArray first_output;
    // The first program's merged output is read in short waits for up to 10 seconds until it logs
    // being brought to the front.
    while (!first_output.contains("brought to the front") && asked.elapsed() < 10000) {
        program.waitForReadyRead(200);
        first_output += program.readAll();
    }
    EXPECT_TRUE(first_output.contains("brought to the front")) << first_output.toStdString();

    program.terminate();
    const bool ended = program.waitForFinished(30000);
    // A program that ignored SIGTERM is killed, so the test never leaves it behind; `ended` still
    // records the failure.
    if (!ended)
        program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(ended) << "the program kept running after SIGTERM: " << program.readAll().toStdString();
    // A normal exit with code 0 shows that the program ended itself on SIGTERM rather than being
    // ended by the signal.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
