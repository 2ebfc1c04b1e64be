#include "EscPos.h"
#include "PdfPrinters.h"
#include "PrintFixture.h"
#include "TDM_PRINT.h"
#include "TPrintThread.h"
#include "sql_util.h"

#include <QElapsedTimer>
#include <QMutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A network thermal printer on a loopback port: takes one connection and
// keeps every byte it receives.
class FakeNetworkPrinter
{
public:
    FakeNetworkPrinter()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 1);
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
                received_.append(buffer, int(n));
            ::close(client);
        });
    }
    ~FakeNetworkPrinter()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    quint16 port() const { return port_; }
    // Waits for the printer to see the connection end.
    QByteArray received()
    {
        thread_.join();
        return received_;
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    QByteArray received_;
};

} // namespace

class PrintQueue : public PrintDatabaseTest
{
protected:
    void SetUp() override
    {
        PrintDatabaseTest::SetUp();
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
        print.reset();
        PrintDatabaseTest::TearDown();
    }
    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
};
ZERIMO_ON_BOTH_ENGINES(PrintQueue);

TEST_P(PrintQueue, FailedRowsStayWithTheirAttemptsAndTheScreensAreTold)
{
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

    EXPECT_EQ(value("SELECT COUNT(*) FROM r_print_order"), "1");
    EXPECT_EQ(value("SELECT orderid FROM r_print_order").toInt(), bar_order);
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {bar_order}), "0");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {kitchen_order}), "1");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {refused_order}), "1");
    EXPECT_EQ(value("SELECT printed FROM d_order WHERE id = ?", {bill_order}), "1");
    ASSERT_EQ(failures.size(), TPrintThread::max_attempts) << failures.join('\n').toStdString();
    EXPECT_EQ(failures.last(), QStringLiteral("%1:5:Бар: Принтер \"bar\" не отвечает").arg(bar_order));
    EXPECT_FALSE(signalled.isEmpty());
    EXPECT_TRUE(port().shown().isEmpty()) << "the queue thread never opens a dialog";

    QStringList printed;
    for (const auto& job : printers->jobs)
        printed << job.template_file;
    EXPECT_EQ(printed, (QStringList{"subschet.html", "schet.html", "fiscschet.html", "unsubschet.html"}));

    const QList<FailedPrintJob> failed = TPrintThread::failed_jobs(db());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].attempts, TPrintThread::max_attempts);
    EXPECT_EQ(failed[0].error, "Бар: Принтер \"bar\" не отвечает");

    // Fixed and retried by a person: the row goes out and is gone.
    printers->failing.clear();
    ASSERT_TRUE(TPrintThread::retry_job(db(), failed[0].row_id));
    QString error;
    ASSERT_TRUE(thread.serve_once(db(), &error)) << error.toStdString();
    EXPECT_EQ(value("SELECT COUNT(*) FROM r_print_order"), "0");
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {bar_order}), "1");
}

TEST_P(PrintQueue, NetworkKitchenPrinterGetsTheTicketByteForByte)
{
    FakeNetworkPrinter printer;
    exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {QStringLiteral("127.0.0.1:%1").arg(printer.port())});
    Order o;
    o.idout = 71;
    o.table = 5;
    const int id = add_order(o, {{.item = 10, .quantity = 2, .price = 1500, .note = "острый"},
                                 {.item = 13, .quantity = 1, .price = 900, .subdivision = 3}});
    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");

    QByteArray expected("\x1b\x40\x1b\x74\x11", 5);
    for (const char* line : {"Подзаказник для №: 71", "Дата: 14.03.2026 12:30:05", "Сотрудник: ", " Анна", "Стол: Стол 5",
                             "--------------", "Горячий цех", "--------------", "1) Борщ (острый)", "Кол-во: 2",
                             "--------------", "Холодный цех", "--------------", "2) Салат", "Кол-во: 1",
                             "--------------", "Сформировано zerimo.kz"})
        expected += escpos::encode(QString::fromUtf8(line), "CP866") + '\n';
    expected += QByteArray("\x1b\x64\x04\x1d\x56\x42\x00", 7);
    EXPECT_EQ(printer.received().toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    EXPECT_EQ(value("SELECT SUM(printed) FROM t_order WHERE orderid = ?", {id}).toInt(), 2);
    EXPECT_TRUE(printers->jobs.isEmpty());
}

TEST_P(PrintQueue, UnreachableNetworkPrinterFailsQuicklyAndKeepsTheLines)
{
    // A loopback port nobody listens on (the tests reach no other address).
    int closed_port = 0;
    {
        FakeNetworkPrinter gone;
        closed_port = gone.port();
    }
    exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {QStringLiteral("127.0.0.1:%1").arg(closed_port)});
    const int id = add_order({}, {{.item = 10, .quantity = 1, .price = 1500}});
    QElapsedTimer timer;
    timer.start();
    const QString error = print->print_sub_ord(id, connection(), "sub");
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_TRUE(error.startsWith("Кухня: Принтер ")) << error.toStdString();
    EXPECT_EQ(value("SELECT printed FROM t_order WHERE orderid = ?", {id}), "0");
}
