// The board page in a real browser: headless Chromium opens the page the
// board server serves, the page connects back over WebSocket, and an order a
// cook moves to "finished" shows under "Готово" within a second.

#include "KitchenAdvance.h"
#include "KitchenFixture.h"
#include "KitchenLists.h"
#include "OrderBoardServer.h"
#include "ScreenshotFiles.h"
#include "ScriptedPort.h"
#include "sql_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <optional>

namespace {

// Debian's chromium package; ZERIMO_CHROMIUM names another binary.
QString chromium_binary()
{
    // ZERIMO_CHROMIUM wins over the search. A value with a slash is used as a path as it is. A
    // bare name is looked up on PATH, and a name not found there gives an empty string, which the
    // test turns into a failed assertion.
    const QString asked = qEnvironmentVariable("ZERIMO_CHROMIUM");
    if (!asked.isEmpty())
        return asked.contains(QLatin1Char('/')) ? asked : QStandardPaths::findExecutable(asked);
    // Each name is tried in turn, and the first one found on PATH is returned. If neither is
    // found, the result is an empty string.
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Headless Chromium on a page, driven through its DevTools protocol.
class HeadlessChromium
{
public:
    // The DevTools socket is dropped first. The browser then gets a terminate and five seconds to
    // exit, and only if it is still running a kill with another five-second wait. The profile
    // folder is a member, so it is removed only after this body has stopped the process.
    ~HeadlessChromium()
    {
        devtools_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    // Starts the browser on `url`; false with `error` set when it cannot be driven.
    bool open(const QString& binary, const QUrl& url, QString* error)
    {
        if (!profile_.isValid()) {
            *error = QStringLiteral("no temporary folder for the browser profile");
            return false;
        }
        // Merged channels put stderr into the same buffer, so the readAll in the port error
        // message shows everything Chromium printed.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // With port 0 Chromium picks a free debugging port. The user-data-dir in a temporary
        // folder keeps each run's profile apart and gives a known place to find the port file. The
        // 1280 window width is the width the screenshot check expects.
        process_.start(binary, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                                QStringLiteral("--disable-dev-shm-usage"), QStringLiteral("--no-first-run"),
                                QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-extensions"),
                                QStringLiteral("--window-size=1280,720"), QStringLiteral("--remote-debugging-port=0"),
                                QStringLiteral("--user-data-dir=") + profile_.path(), url.toString()});
        if (!process_.waitForStarted(10000)) {
            *error = QStringLiteral("%1 did not start: %2").arg(binary, process_.errorString());
            return false;
        }
        // The browser writes the port it chose into its profile.
        const QString port_file = QDir(profile_.path()).filePath(QStringLiteral("DevToolsActivePort"));
        int devtools_port = 0;
        // The port file is polled for up to thirty seconds, and its first line holds the port. The
        // wait also ends if the browser exits, so a crash reports the browser's output instead of
        // running out the timeout.
        QTest::qWaitFor([&] {
            QFile f(port_file);
            if (f.open(QIODevice::ReadOnly))
                devtools_port = f.readLine().trimmed().toInt();
            return devtools_port > 0 || process_.state() == QProcess::NotRunning;
        }, 30000);
        if (devtools_port <= 0) {
            *error = QStringLiteral("Chromium gave no DevTools port; its output:\n") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        // The page's own DevTools socket.
        QString page_socket;
        QNetworkAccessManager http;
        // The DevTools HTTP list is fetched until a page whose url begins with the board url
        // appears. Each attempt gets its own reply with five seconds to finish, and the unique_ptr
        // frees that reply when the attempt ends.
        QTest::qWaitFor([&] {
            std::unique_ptr<QNetworkReply> reply(
                http.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(devtools_port)))));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
                return false;
            // Only targets of type page count. If several match, the last one's socket wins.
            for (const QJsonValue& target : QJsonDocument::fromJson(reply->readAll()).array()) {
                const QJsonObject t = target.toObject();
                if (t.value(QStringLiteral("type")).toString() == QLatin1String("page") &&
                    t.value(QStringLiteral("url")).toString().startsWith(url.toString()))
                    page_socket = t.value(QStringLiteral("webSocketDebuggerUrl")).toString();
            }
            return !page_socket.isEmpty();
        }, 15000);
        if (page_socket.isEmpty()) {
            *error = QStringLiteral("Chromium lists no page of %1").arg(url.toString());
            return false;
        }
        // A message with an id answers a call and is stored under that id for call() to collect.
        // Messages without an id are dropped. The handler is connected before open so that no
        // answer can arrive unseen.
        QObject::connect(&devtools_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                answers_.insert(message.value(QStringLiteral("id")).toInt(), message);
        });
        devtools_.open(QUrl(page_socket));
        if (!QTest::qWaitFor([&] { return devtools_.state() == QAbstractSocket::ConnectedState; }, 10000)) {
            *error = QStringLiteral("no DevTools connection to the page: ") + devtools_.errorString();
            return false;
        }
        return true;
    }

    // One DevTools call; its result, or nothing after five seconds.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {})
    {
        // Ids start at 1 and grow by one per call, so each answer matches exactly one waiting
        // call.
        const int id = ++last_id_;
        devtools_.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                                      {QStringLiteral("params"), params}})
                .toJson(QJsonDocument::Compact)));
        // The wait spins the event loop, and that is what runs the handler that fills answers_.
        if (!QTest::qWaitFor([&] { return answers_.contains(id); }, 5000))
            return std::nullopt;
        // take removes the answer, so the map holds only answers that have not been collected yet.
        // An answer without a result field gives an empty object.
        return answers_.take(id).value(QStringLiteral("result")).toObject();
    }

    // A JavaScript expression's value, as a string.
    QString evaluate(const QString& expression)
    {
        // returnByValue makes DevTools send the value itself rather than a handle to it. A
        // non-string value or a call that timed out yields an empty QString.
        const auto result = call(QStringLiteral("Runtime.evaluate"),
                                 {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}});
        return result ? result->value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toString() : QString();
    }

    QByteArray screenshot_png()
    {
        // The picture arrives as base64 text in the data field. A failed call gives an empty
        // array, which QImage cannot load.
        const auto result = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
        return result ? QByteArray::fromBase64(result->value(QStringLiteral("data")).toString().toLatin1()) : QByteArray();
    }

private:
    QTemporaryDir profile_;
    QProcess process_;
    QWebSocket devtools_;
    // Answers not yet taken by call(), keyed by call id.
    QHash<int, QJsonObject> answers_;
    int last_id_ = 0;
};

// The order numbers the page shows under a column heading, as "12,15".
QString column_script(const QString& heading)
{
    // The script looks for the section whose trimmed h1 text equals the heading and joins that
    // section's li texts with commas. An empty column gives an empty string and a missing heading
    // gives 'no column', so the two cases stay apart. The heading is put in by arg without
    // escaping, so it must not contain a quote.
    return QStringLiteral("(function () {"
                          "  for (const s of document.querySelectorAll('section')) {"
                          "    const h = s.querySelector('h1');"
                          "    if (h && h.textContent.trim() === '%1')"
                          "      return Array.from(s.querySelectorAll('li')).map(li => li.textContent.trim()).join(',');"
                          "  }"
                          "  return 'no column';"
                          "})()")
        .arg(heading);
}

class BoardPageInBrowserTest : public KitchenDatabaseTest
{
protected:
    void SetUp() override
    {
        KitchenDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Order 12 cooks a soup while its salad is finished; order 11 is finished.
        const int a = add_order(12, at(1));
        // The soup's line id is kept so the test can later look up its order and move that line.
        soup = add_line(a, 1, 1, 1, at(1));
        add_line(a, 2, 1, 2, at(1));
        const int b = add_order(11, at(2));
        add_line(b, 2, 2, 2, at(2));
        // The server is built after the rows exist. It starts listening only in the test, on a
        // port it picks itself.
        server = std::make_unique<OrderBoardServer>(ctx());
    }
    void TearDown() override
    {
        // The browser is closed first, while the server still runs. The server goes next, before
        // the base class tears down the context it was built with.
        browser.reset();
        server.reset();
        KitchenDatabaseTest::TearDown();
    }

    int soup = 0;
    std::unique_ptr<OrderBoardServer> server;
    std::unique_ptr<HeadlessChromium> browser;
};

TEST_P(BoardPageInBrowserTest, AnOrderTurningReadyMovesToTheReadyColumnWithinASecond)
{
    const QString binary = chromium_binary();
    ASSERT_FALSE(binary.isEmpty()) << "Chromium is not installed: the board page is tested in headless Chromium "
                                      "(Debian's chromium package; scripts/install-deps.sh installs it, "
                                      "or ZERIMO_CHROMIUM names the binary)";
    // Port 0 lets the server pick a free port, and port() then supplies the real one for the url.
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    browser = std::make_unique<HeadlessChromium>();
    QString error;
    ASSERT_TRUE(browser->open(binary, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server->port())), &error))
        << error.toStdString();

    const QString cooking = column_script(QStringLiteral("Готовится"));
    const QString ready = column_script(QStringLiteral("Готово"));
    // The page connects by itself and asks for the picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->evaluate(cooking) == QLatin1String("12"); }, 10000))
        << "cooking: " << browser->evaluate(cooking).toStdString();
    // Once the cooking column shows 12, the page has its picture, so the ready column can be read
    // at once.
    EXPECT_EQ(browser->evaluate(ready), QStringLiteral("11"));
    // Exactly one board client is expected: the page's own socket. The DevTools connection goes to
    // the browser, not to the board server.
    EXPECT_EQ(server->client_count(), 1);

    // The cook moves the soup on: the whole order is finished.
    KitchenFilter f;
    f.status = 1;
    QList<KitchenDishRow> rows;
    // The soup's order id is read from t_order, and read_lines lists that order's lines that match
    // the filter. Exactly one row, the soup, is expected.
    ASSERT_TRUE(KitchenLists(ctx(), db()).read_lines(f, sql::scalar(db(), QStringLiteral("SELECT orderid FROM t_order WHERE id = ?"), {soup}).toInt(), rows, &error))
        << error.toStdString();
    ASSERT_EQ(rows.size(), 1);
    port().answer_yes_no(true);
    QElapsedTimer clock;
    // The clock starts before the advance, so the measured time covers the database change, the
    // server's push and the page's redraw.
    clock.start();
    // The server is handed to KitchenAdvance, and that is how the change reaches the page without
    // the test calling send_board.
    ASSERT_EQ(KitchenAdvance(ctx(), db(), server.get()).advance_line(rows[0], true), KitchenAdvance::Result::Advanced);
    // Order 12 was created before 11, so it comes first in the ready column. The five-second wait
    // is longer than the one-second limit, so a slow update still reports its measured time below
    // instead of only timing out.
    const bool shown = QTest::qWaitFor([&] { return browser->evaluate(ready) == QLatin1String("12,11"); }, 5000);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(shown) << "ready: " << browser->evaluate(ready).toStdString();
    EXPECT_LT(took, 1000) << "the board showed the ready order after " << took << " ms";
    // With both orders finished the cooking column is empty, which the script reports as an empty
    // string rather than 'no column'.
    EXPECT_EQ(browser->evaluate(cooking), QString());

    const QByteArray png = browser->screenshot_png();
    const QImage picture = QImage::fromData(png, "PNG");
    ASSERT_FALSE(picture.isNull()) << "the screenshot is no PNG picture";
    EXPECT_EQ(picture.width(), 1280);  // the window's width; its height leaves room for the browser's frame
    // The engine name goes into the file name, so the runs on the two engines keep separate
    // pictures.
    EXPECT_TRUE(save_screenshot_png(png, QStringLiteral("board_page_%1").arg(mysql() ? "mariadb" : "sqlite")));
}

// The whole fixture runs once per database engine.
ZERIMO_ON_BOTH_ENGINES(BoardPageInBrowserTest);

} // namespace
