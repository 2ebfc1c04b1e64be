/*
 * Drives the print queue thread and the network thermal-printer path end to end against a database
 * seeded for each engine. PrintQueue gives every test a TDM_PRINT over a PdfPrinters backend, and
 * the tests read its jobs and set its failing list directly. Queue rows in r_print_order are
 * served by a TPrintThread, and its job_failed signal and the messages PrintQueueReports shows are
 * checked against the rows left behind. FakeNetworkPrinter listens on a loopback port, so tests
 * can compare the exact bytes a ticket produces and script the printer's answers to status
 * requests.
 */
#include "EscPos.h"
#include "PdfPrinters.h"
#include "PrintFixture.h"
#include "PrintQueueReports.h"
#include "TDM_PRINT.h"
#include "TPrintThread.h"
#include "sql_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlQuery>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

namespace {

// A network thermal printer on a loopback port: takes one connection, keeps
// every byte it receives and answers the real-time status requests (DLE EOT
// n) with the status bytes it is given, or not at all. Its own thread serves
// the connection while the test's thread prints.
struct PrinterStatus
{
    int offline = 0x12; // DLE EOT 2: bit 2 cover open, bit 5 stopped at paper end
    int paper = 0x12;   // DLE EOT 4: bits 2-3 paper near end, bits 5-6 paper end
    // False makes the printer stay silent on status requests, and the print path must treat that
    // silence as a failure.
    bool answers = true;
};

class FakeNetworkPrinter : public QThread
{
public:
    using Status = PrinterStatus;

    // Blocks until run() has tried to listen, so port() is set before the caller writes it into
    // the printer table; the port stays 0 if listening failed.
    explicit FakeNetworkPrinter(Status status = Status()) : status_(status)
    {
        start();
        listening_.acquire();
    }
    // Setting stop_ lets run() leave either of its loops within one 50 ms poll, and wait() then
    // joins the thread before the members are destroyed.
    ~FakeNetworkPrinter() override
    {
        stop_ = true;
        wait();
    }
    quint16 port() const { return port_; }
    // Waits for the printer to see the connection end.
    QByteArray received()
    {
        // Joining first means received_ is no longer written, so it is read without a lock; once a
        // client has connected, run() returns only after the peer disconnects.
        wait();
        return received_;
    }

protected:
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost))
            port_ = server.serverPort();
        listening_.release();
        // Polls in 50 ms steps, so a stop request is noticed even if no client ever connects.
        while (!stop_ && !server.hasPendingConnections())
            server.waitForNewConnection(50);
        if (stop_)
            return;
        // Only the first connection is served, and the socket is owned here and closed when run()
        // returns.
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        qsizetype scanned = 0;
        while (!stop_) {
            // A quiet poll does not end the loop: it ends only when the socket has left the
            // connected state or stop_ is set.
            if (client->bytesAvailable() == 0 && !client->waitForReadyRead(50)) {
                if (client->state() != QAbstractSocket::ConnectedState)
                    break;
                continue;
            }
            received_ += client->readAll();
            // scanned is kept across reads, so a request split over two reads is still found and
            // each one is answered once; a match needs two bytes after its start, so the scan
            // stops short of the buffer end.
            for (; scanned + 2 < received_.size(); ++scanned) {
                if (received_[scanned] != '\x10' || received_[scanned + 1] != '\x04')
                    continue;
                const char n = received_[scanned + 2];
                if (status_.answers)
                    client->write(QByteArray(1, char(n == 4 ? status_.paper : status_.offline)));
                client->flush();
                // Skips the request's remaining bytes so its argument byte is not scanned as the
                // start of another request.
                scanned += 2;
            }
        }
    }

private:
    Status status_;
    QSemaphore listening_;
    // Atomic because the destructor sets it from the test's thread while run() reads it.
    std::atomic<bool> stop_ = false;
    quint16 port_ = 0;
    QByteArray received_;
};

} // namespace

class PrintQueue : public PrintDatabaseTest
{
protected:
    // The backend's names match the workplace defaults plus the two kitchen printers the orders
    // route to; the raw pointer is kept before TDM_PRINT takes ownership, so tests can set failing
    // printers and read printed jobs.
    void SetUp() override
    {
        PrintDatabaseTest::SetUp();
        // On a skip or a failure the fixture returns early, leaving print null.
        if (IsSkipped() || HasFatalFailure())
            return;
        WorkplaceSettings& w = ctx().workplace();
        w.default_printer = "Pre";
        w.default_printer_final = "Final";
        w.default_printer_sub = "Sub";
        auto backend =
            std::make_unique<PdfPrinters>(test().path("printed"), QStringList{"Pre", "Final", "Sub", "kitchen", "bar"}, "Final");
        printers = backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(backend));
    }
    void TearDown() override
    {
        // print is destroyed before the base teardown, since it was built over ctx().
        print.reset();
        PrintDatabaseTest::TearDown();
    }
    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
};
ZERIMO_ON_BOTH_ENGINES(PrintQueue);

TEST_P(PrintQueue, FailedRowsStayWithTheirAttemptsAndTheScreensAreTold)
{
    // The table of attempts comes with the delivered structure, not with the thread.
    ASSERT_TRUE(sql::table_exists(db(), "r_print_order_retry"));
    // Five orders, one per queue status written below: 1 for the two kitchen tickets, 2 for a
    // bill, 3 for a paid receipt and -1 for a refusal; only the bar printer fails.
    Order o;
    o.idout = 61;
    const int kitchen_order = add_order(o, {{.item = 10, .quantity = 1, .price = 1500}});
    o.idout = 62;
    const int bar_order = add_order(o, {{.item = 12, .quantity = 1, .price = 300, .subdivision = 2}});
    o.idout = 63;
    const int bill_order = add_order(o, {{.item = 11, .quantity = 1, .price = 2000}});
    o.idout = 64;
    const int paid_order = add_order(o, {{.item = 11, .quantity = 1, .price = 2000}});
    o.idout = 65;
    const int refused_order = add_order(o, {{.item = 10, .quantity = -1, .price = 1500}});
    exec("INSERT INTO r_print_order (orderid, status) VALUES (?, 1), (?, 1), (?, 2), (?, 3), (?, -1)",
         {kitchen_order, bar_order, bill_order, paid_order, refused_order});
    printers->failing = QStringList{"bar"};

    TPrintThread thread(ctx(), *print, 20);
    QMutex mutex;
    QStringList failures;
    // DirectConnection runs the slot on the queue thread, so the mutex is shared with the polling
    // loop below.
    QObject::connect(&thread, &TPrintThread::job_failed, &thread,
                     [&](int, int order_id, int, const QString& error, int attempts) {
                         QMutexLocker lock(&mutex);
                         failures << QStringLiteral("%1:%2:%3").arg(order_id).arg(attempts).arg(error);
                     }, Qt::DirectConnection);
    QStringList signalled;
    QObject::connect(print.get(), &TDM_PRINT::print_failed, print.get(), [&](const QString& text) {
        QMutexLocker lock(&mutex);
        signalled << text;
    }, Qt::DirectConnection);
    thread.start();
    QElapsedTimer timer;
    timer.start();
    // Waits up to 20 s for the bar row to use up its attempts.
    while (timer.elapsed() < 20000) {
        {
            QMutexLocker lock(&mutex);
            if (failures.size() >= TPrintThread::max_attempts)
                break;
        }
        QThread::msleep(20);
    }
    QThread::msleep(200); // a few more passes: the row is no longer tried
    thread.stop();

    // Served rows are removed, so only the bar row is left and its line stays unprinted.
    EXPECT_EQ(value("SELECT COUNT(*) FROM r_print_order"), "1");
    EXPECT_EQ(value("SELECT orderid FROM r_print_order").toInt(), bar_order);
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {bar_order}), "0");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {kitchen_order}), "1");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {refused_order}), "1");
    // A bill is marked on d_order, not on the t_order lines.
    EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {bill_order}), "1");
    ASSERT_EQ(failures.size(), TPrintThread::max_attempts) << failures.join('\n').toStdString();
    EXPECT_EQ(failures.last(), QStringLiteral("%1:5:Бар: Принтер \"bar\" не отвечает").arg(bar_order));
    EXPECT_TRUE(signalled.isEmpty()) << "a failed document is told once, by job_failed";
    EXPECT_TRUE(port().shown().isEmpty()) << "the queue thread never opens a dialog";

    QStringList printed;
    for (const auto& job : printers->jobs)
        printed << job.template_file;
    // One PDF job for each row served, in queue order, each with its template; the bar's failed
    // attempts add no job.
    EXPECT_EQ(printed, (QStringList{"subschet.html", "schet.html", "fiscschet.html", "unsubschet.html"}));

    const QList<FailedPrintJob> failed = TPrintThread::failed_jobs(db());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].attempts, TPrintThread::max_attempts);
    EXPECT_EQ(failed[0].error, "Бар: Принтер \"bar\" не отвечает");

    // Fixed and retried by a person: the row goes out and is gone.
    printers->failing.clear();
    // retry_job makes the exhausted row eligible again, and serve_once then serves the queue once
    // on this thread.
    ASSERT_TRUE(TPrintThread::retry_job(db(), failed[0].row_id));
    QString error;
    ASSERT_TRUE(thread.serve_once(db(), &error)) << error.toStdString();
    EXPECT_EQ(value("SELECT COUNT(*) FROM r_print_order"), "0");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {bar_order}), "1");
}

TEST_P(PrintQueue, WhatGoesWrongInTheQueueReachesTheScreen)
{
    Order o;
    o.idout = 91;
    const int kitchen_order = add_order(o, {{.item = 10, .quantity = 1, .price = 1500}});
    o.idout = 92;
    const int bar_order = add_order(o, {{.item = 12, .quantity = 1, .price = 300, .subdivision = 2}});
    exec("INSERT INTO r_print_order (orderid, status) VALUES (?, 1), (?, 1)", {kitchen_order, bar_order});
    printers->failing = QStringList{"bar"};
    // The kitchen's ticket goes out but its lines cannot be marked printed.
    ASSERT_TRUE(QSqlQuery(db()).exec(
        mysql() ? "CREATE TRIGGER t_order_stays_unprinted BEFORE UPDATE ON t_order FOR EACH ROW "
                  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'отметка запрещена'"
                : "CREATE TRIGGER t_order_stays_unprinted BEFORE UPDATE ON t_order "
                  "BEGIN SELECT RAISE(ABORT, 'отметка запрещена'); END"));

    // Pumps this thread's events between checks so port() receives the messages meant for it;
    // gives up after 20 s and returns the final state.
    const auto wait_for_shown = [&](const QString& fragment) {
        QElapsedTimer timer;
        timer.start();
        while (!port().was_shown(fragment) && timer.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return port().was_shown(fragment);
    };
    {
        // Scoped so the thread and its reports object are gone before the shown messages are
        // counted.
        TPrintThread thread(ctx(), *print, 20);
        PrintQueueReports reports(port(), thread, *print);
        thread.start();
        ASSERT_TRUE(wait_for_shown("Попытки исчерпаны")) << port().shown().join('\n').toStdString();
        thread.stop();
        QCoreApplication::processEvents();
    }
    const QStringList shown = port().shown();
    // Each failure once: the side failure of the kitchen, every attempt of the bar.
    EXPECT_EQ(shown.filter("Не получилось установить флаг").size(), 1) << shown.join('\n').toStdString();
    // Every bar attempt is shown with its attempt number and the printer's error.
    const QStringList bar = shown.filter(QStringLiteral("Не распечатан подзаказник счета #%1").arg(bar_order));
    ASSERT_EQ(bar.size(), TPrintThread::max_attempts) << shown.join('\n').toStdString();
    EXPECT_TRUE(bar.first().startsWith(QStringLiteral("Не распечатан подзаказник счета #%1 (попытка 1): Бар: "
                                                      "Принтер \"bar\" не отвечает").arg(bar_order)));
    // One marking failure plus max_attempts bar failures and nothing else, so the notice that
    // attempts ran out is part of the last bar message rather than a message of its own.
    EXPECT_EQ(shown.size(), 1 + TPrintThread::max_attempts);

    // A queue that can no longer be read stops, and says so.
    exec("DROP TABLE r_print_order");
    // The first read of the dropped table fails and the thread ends by itself, so wait() returns
    // without stop().
    TPrintThread broken(ctx(), *print, 20);
    PrintQueueReports reports(port(), broken, *print);
    broken.start();
    EXPECT_TRUE(wait_for_shown("Очередь печати остановлена: ")) << port().shown().join('\n').toStdString();
    broken.wait();
}

TEST_P(PrintQueue, NetworkKitchenPrinterGetsTheTicketByteForByte)
{
    // Constructed first so its port is known when the kitchen printer row is pointed at it.
    FakeNetworkPrinter printer;
    // Printer row 1 takes the kitchen lines; a host:port sysname sends them over TCP rather than
    // to the PDF backend.
    exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {QStringLiteral("127.0.0.1:%1").arg(printer.port())});
    Order o;
    o.idout = 71;
    o.table = 5;
    const int id = add_order(o, {{.item = 10, .quantity = 2, .price = 1500, .note = "острый"},
                                 {.item = 13, .quantity = 1, .price = 900, .subdivision = 3}});
    // An empty string means the ticket printed and its lines were marked.
    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");

    // The expected stream is the leading bytes, then each text line in CP866 ending in a newline,
    // then the closing bytes, then the two status requests.
    QByteArray expected("\x1b\x40\x1b\x74\x11", 5);
    for (const char* line : {"Подзаказник для №: 71", "Дата: 14.03.2026 12:30:05", "Сотрудник: ", " Анна", "Стол: Стол 5",
                             "--------------", "Горячий цех", "--------------", "1) Борщ (острый)", "Кол-во: 2",
                             "--------------", "Холодный цех", "--------------", "2) Салат", "Кол-во: 1",
                             "--------------", "Сформировано zerimo.kz"})
        expected += escpos::encode(QString::fromUtf8(line), "CP866") + '\n';
    expected += QByteArray("\x1b\x64\x04\x1d\x56\x42\x00", 7);
    expected += QByteArray("\x10\x04\x02\x10\x04\x04", 6); // then its state: offline cause, paper roll
    EXPECT_EQ(printer.received().toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    // Both lines are marked printed: 1 + 1 = 2.
    EXPECT_EQ(value("SELECT SUM(printed) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
    // Nothing went to the PDF backend.
    EXPECT_TRUE(printers->jobs.isEmpty());
}

TEST_P(PrintQueue, ANetworkPrinterThatCannotPrintKeepsTheLines)
{
    // The printer takes the bytes whatever its state; only its answer to the
    // status requests tells whether the ticket can have come out.
    struct Case
    {
        const char* name;
        FakeNetworkPrinter::Status status;
        QString error; // the end of the error, empty when printed
    };
    // Each case ORs bits into the default status byte, using the bit meanings noted in
    // PrinterStatus; paper near its end still counts as printed.
    const QList<Case> cases{
        {"ready", {}, ""},
        {"paper near its end still prints", {.paper = 0x12 | 0x0c}, ""},
        {"paper out", {.paper = 0x12 | 0x60}, "нет бумаги"},
        {"stopped at the paper end", {.offline = 0x12 | 0x20}, "нет бумаги"},
        {"cover open", {.offline = 0x12 | 0x04}, "открыта крышка"},
        {"no answer", {.answers = false}, "не ответил на запрос состояния"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new printer for each case, so every case gets its own port and byte buffer.
        FakeNetworkPrinter printer(c.status);
        const QString address = QStringLiteral("127.0.0.1:%1").arg(printer.port());
        exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {address});
        const int id = add_order({}, {{.item = 10, .quantity = 1, .price = 1500}});
        const QString error = print->print_sub_ord(id, connection(), "sub");
        if (c.error.isEmpty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {id}), "1");
        } else {
            EXPECT_EQ(error, QStringLiteral("Кухня: Принтер %1 не напечатал: ").arg(address) + c.error);
            EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {id}), "0");
        }
        // received() also waits for the print path to close its connection.
        EXPECT_TRUE(printer.received().startsWith("\x1b\x40")); // the ticket went out either way
    }
}

TEST_P(PrintQueue, UnreachableNetworkPrinterFailsQuicklyAndKeepsTheLines)
{
    // A loopback port nobody listens on (the tests reach no other address).
    int closed_port = 0;
    {
        // The scope ends before any connection, so run() returns through stop_ and the server is
        // closed, which frees the port.
        FakeNetworkPrinter gone;
        closed_port = gone.port();
    }
    exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {QStringLiteral("127.0.0.1:%1").arg(closed_port)});
    const int id = add_order({}, {{.item = 10, .quantity = 1, .price = 1500}});
    QElapsedTimer timer;
    timer.start();
    const QString error = print->print_sub_ord(id, connection(), "sub");
    // The whole attempt, connect failure included, must come back within 8 s and leave the line
    // unprinted.
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_TRUE(error.startsWith("Кухня: Принтер ")) << error.toStdString();
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {id}), "0");
}
