#include "BackofficeServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// The program on a fresh data folder, pointed at the development back office:
// it logs its workplace in and reaches the login pad.
TEST(ProgramStart, FreshWorkstationLogsInAndReachesTheLoginPad)
{
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    const QString settings = dir.filePath("workstation.ini");
    const QString data = dir.filePath("data");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(dir.filePath("runtime"));
    QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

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
    ASSERT_EQ(config({"pass"}, "demo\n"), 0);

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
    const bool reached = QFile::exists(ready);
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(reached) << program.readAll().toStdString();

    const QStringList paths = server.request_paths();
    EXPECT_TRUE(paths.contains("/login_ajax.php")) << paths.join(",").toStdString();
    EXPECT_TRUE(paths.contains("/front/php_local/answerToCheckConnection.php"));
    EXPECT_EQ(program.exitCode(), 0) << "a terminate request ends the program cleanly";
}
