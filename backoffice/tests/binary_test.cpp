/*
 * Starts the built back-office executable as a separate process and checks how scripts see it. It
 * must print its port as "PORT <n>", serve the status and login paths at once, and end with code 0
 * on SIGTERM, printing nothing more. A misspelled option must make it exit with code 2.
 */
#include "TestServer.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The executable as scripts start it: "PORT <n>" as the only line on standard
// output, serving at once, and a clean end on SIGTERM.
TEST(Binary, PrintsItsPortServesAndStopsOnTerm)
{
    QTemporaryDir data;
    QProcess process;
    // Port 0 lets it take any free port, so the test reads the chosen port back from standard
    // output.
    process.start(ZERIMO_BACKOFFICE_BINARY, {"--port", "0", "--data", data.path(), "--seed", "demo"});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(process.waitForReadyRead(20000)) << process.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    // "PORT " is five characters, so mid(5) leaves only the number; text that is not a number
    // gives 0 and fails the next check.
    const int port = line.mid(5).toInt();
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    const auto status = client.Get("/front/php_local/inet_status.php");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->body, "ok");
    const auto login = client.Post("/login_ajax.php", "login=kassa1.democafe&password=demo&chk=0",
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    EXPECT_NE(login->body.find("\"type\":\"login\""), std::string::npos);

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().trimmed().isEmpty()) << "nothing but the PORT line on stdout";
}

TEST(Binary, RejectsUnknownOptions)
{
    QProcess process;
    // The option name is misspelled on purpose, so the process should end at once without serving.
    process.start(ZERIMO_BACKOFFICE_BINARY, {"--prot", "8080"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
}

} // namespace
