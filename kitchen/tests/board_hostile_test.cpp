// Clients that do not play by the rules: the board server keeps every one of
// them within its limits while the till's own event loop keeps running.
// Hostile clients run on their own threads with plain blocking sockets, so
// that their sending never borrows the event loop being measured.

#include "BoardProtocol.h"
#include "KitchenFixture.h"
#include "OrderBoardServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Handshake = OrderBoardServer::Handshake;

const QByteArray kRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A client frame, masked as clients must (with a fixed key).
QByteArray masked_frame(quint8 opcode, const QByteArray& payload)
{
    const QByteArray key = QByteArray::fromHex("37fa213d");
    QByteArray out = board_protocol::frame(opcode, payload);
    const qsizetype header = out.size() - payload.size();
    out[1] = char(quint8(out.at(1)) | 0x80);
    out.insert(header, key);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out[header + 4 + i] = char(quint8(payload.at(i)) ^ quint8(key.at(i % 4)));
    return out;
}

// A blocking loopback connection of our own.
class RawPeer
{
public:
    explicit RawPeer(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A send the server never drains gives up instead of hanging the test.
        const timeval five{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return connected_; }

    // False once the server has closed (or the send timed out).
    bool send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
            sent_ += n;
        }
        return true;
    }
    qint64 sent() const { return sent_; }

    // Whatever arrives within `ms`; sets closed() when the server hung up.
    QByteArray receive(int ms)
    {
        QByteArray got;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(chunk, n);
            ms = 0;
        }
        return got;
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    qint64 sent_ = 0;
};

// A hostile client on a thread of its own; `done` turns true when it ends.
class Attack
{
public:
    explicit Attack(std::function<void()> body) : thread_([this, body = std::move(body)] {
        body();
        done_ = true;
    })
    {
    }
    ~Attack() { thread_.join(); }
    bool done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// How late a 100 ms timer of the event loop fires, at worst.
class LoopLatency
{
public:
    LoopLatency()
    {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            worst_ = std::max(worst_, since_.restart() - 100);
        });
        since_.start();
        timer_.start();
    }
    qint64 worst_lateness_ms() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 worst_ = 0;
};

// The event loop runs until `done`, or `ms` pass; answers whether it held.
bool run_until(const std::function<bool()>& done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

struct BoardWatcher
{
    QWebSocket socket;
    QStringList received;

    explicit BoardWatcher(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { received.append(m); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }
    bool wait_connected() { return run_until([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000); }
    qsizetype pictures() const { return received.count(QStringLiteral("clear")); }
};

class BoardHostileTest : public KitchenDatabaseTest
{
protected:
    void SetUp() override
    {
        KitchenDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        add_line(add_order(12, at(1)), 1, 1, 1, at(1));
        add_line(add_order(11, at(2)), 2, 1, 2, at(2));
    }
    void TearDown() override
    {
        server.reset();
        KitchenDatabaseTest::TearDown();
    }

    void start(Handshake handshake, const BoardLimits& limits = {})
    {
        server = std::make_unique<OrderBoardServer>(ctx());
        server->set_limits(limits);
        ASSERT_TRUE(server->start(0, handshake));
    }

    // The board's picture as the server's frames.
    static QByteArray picture() { return QByteArray("\x81\x05" "clear") + "\x81\x04" "12-1" + "\x81\x04" "11-2"; }

    // A raw client that has finished its handshake (the answer read off).
    static bool handshake(RawPeer& peer)
    {
        if (!peer.connected() || !peer.send(kRequest))
            return false;
        QByteArray answer;
        for (int i = 0; i < 50 && !answer.contains("\r\n\r\n"); ++i)
            answer += peer.receive(100);
        return answer.startsWith("HTTP/1.1 101");
    }

    std::unique_ptr<OrderBoardServer> server;
};

const Handshake kModes[] = {Handshake::Rfc, Handshake::Legacy};
const char* mode_name(Handshake h) { return h == Handshake::Rfc ? "rfc" : "legacy"; }

// One byte a second: the request never completes within the handshake time,
// and the connection is closed when that time is up.
TEST_P(BoardHostileTest, SlowlorisIsClosedWhenItsHandshakeTimeIsUp)
{
    for (Handshake mode : kModes) {
        BoardLimits limits;
        limits.handshake_time = std::chrono::milliseconds(1500);
        start(mode, limits);
        std::atomic<qint64> closed_after{-1};
        LoopLatency latency;
        {
            const quint16 port = server->port();
            Attack slowloris([&] {
                RawPeer peer(port);
                QElapsedTimer clock;
                clock.start();
                for (char c : kRequest) {
                    if (!peer.send(QByteArray(1, c)))
                        break;
                    peer.receive(1000);
                    if (peer.closed())
                        break;
                    if (clock.elapsed() > 8000)
                        return;
                }
                closed_after = clock.elapsed();
            });
            run_until([&] { return slowloris.done(); }, 10000);
        }
        EXPECT_NE(closed_after.load(), -1) << mode_name(mode) << ": a slow request holds its connection";
        EXPECT_GE(closed_after.load(), 1000) << mode_name(mode) << ": closed before its time";
        EXPECT_LE(closed_after.load(), 4000) << mode_name(mode) << ": a slow request holds its connection";
        EXPECT_LT(latency.worst_lateness_ms(), 1000) << mode_name(mode);
        EXPECT_EQ(server->connection_count(), 0) << mode_name(mode);
    }
}

// Connections beyond the cap are closed at once; the others when their
// handshake time is up, and then a board connects again.
TEST_P(BoardHostileTest, ConnectionsBeyondTheCapAreRefused)
{
    for (Handshake mode : kModes) {
        BoardLimits limits;
        limits.max_connections = 8;
        limits.handshake_time = std::chrono::milliseconds(2500);
        start(mode, limits);
        std::vector<std::unique_ptr<RawPeer>> idle;
        for (int i = 0; i < 12; ++i)
            idle.push_back(std::make_unique<RawPeer>(server->port()));
        QElapsedTimer clock;
        clock.start();
        const auto closed = [&] {
            int n = 0;
            for (auto& p : idle) {
                p->receive(0);
                n += p->closed() ? 1 : 0;
            }
            return n;
        };
        run_until([&] { return closed() >= 4; }, 2000);
        EXPECT_EQ(closed(), 4) << mode_name(mode) << " after " << clock.elapsed() << " ms";
        EXPECT_EQ(server->connection_count(), 8) << mode_name(mode);
        EXPECT_TRUE(run_until([&] { return closed() == 12; }, 5000)) << mode_name(mode);

        if (mode == Handshake::Rfc) {
            BoardWatcher board(server->port());
            EXPECT_TRUE(board.wait_connected());
        } else {
            RawPeer board(server->port());
            std::atomic<bool> ok{false};
            Attack legacy([&] { ok = handshake(board); });
            run_until([&] { return legacy.done(); }, 6000);
            EXPECT_TRUE(ok.load());
        }
    }
}

// Ten thousand tiny messages in one burst: the client is closed, the other
// boards get no flood of pictures, and the till keeps its pace.
TEST_P(BoardHostileTest, FloodOfTinyMessagesClosesTheClientAndRefreshesOnce)
{
    for (Handshake mode : kModes) {
        start(mode);
        QByteArray burst;
        for (int i = 0; i < 10000; ++i)
            burst += masked_frame(board_protocol::Text, "x");
        std::unique_ptr<BoardWatcher> watcher;
        std::unique_ptr<RawPeer> legacy_watcher;
        if (mode == Handshake::Rfc) {
            watcher = std::make_unique<BoardWatcher>(server->port());
            ASSERT_TRUE(watcher->wait_connected());
        } else {
            legacy_watcher = std::make_unique<RawPeer>(server->port());
            std::atomic<bool> ok{false};
            Attack greet([&] { ok = handshake(*legacy_watcher); });
            run_until([&] { return greet.done(); }, 6000);
            ASSERT_TRUE(ok.load());
        }
        std::atomic<bool> closed{false};
        LoopLatency latency;
        {
            const quint16 port = server->port();
            Attack flood([&] {
                RawPeer peer(port);
                if (!handshake(peer))
                    return;
                peer.send(burst);
                for (int i = 0; i < 50 && !peer.closed(); ++i)
                    peer.receive(100);
                closed = peer.closed();
            });
            run_until([&] { return flood.done(); }, 15000);
        }
        QTest::qWait(500);  // any refresh still due goes out
        EXPECT_TRUE(closed.load()) << mode_name(mode) << ": the flooding client stays connected";
        EXPECT_LT(latency.worst_lateness_ms(), 1000) << mode_name(mode);
        // The flood asked for the picture once or twice, not ten thousand times.
        qsizetype pictures = 0;
        if (mode == Handshake::Rfc) {
            pictures = watcher->pictures();
        } else {
            const QByteArray got = legacy_watcher->receive(200);
            pictures = got.count(picture());
        }
        EXPECT_GE(pictures, 1) << mode_name(mode);
        EXPECT_LE(pictures, 3) << mode_name(mode);
        server.reset();
    }
}

// A frame announcing 100 MB, after the handshake or in the request's own
// packet: the connection is closed once its header is read, long before the
// payload could be held.
TEST_P(BoardHostileTest, HugeFrameIsRefusedOnItsHeader)
{
    for (Handshake mode : kModes) {
        for (bool with_request : {false, true}) {
            const std::string where = std::string(mode_name(mode)) + (with_request ? ", with the request" : "");
            start(mode);
            std::atomic<qint64> sent{-1};
            std::atomic<bool> closed{false};
            LoopLatency latency;
            {
                const quint16 port = server->port();
                Attack huge([&] {
                    RawPeer peer(port);
                    const quint64 size = 100ull * 1024 * 1024;
                    QByteArray header("\x81\xFF", 2);
                    for (int shift = 56; shift >= 0; shift -= 8)
                        header += char((size >> shift) & 0xFF);
                    header += QByteArray::fromHex("37fa213d");
                    if (with_request ? !peer.send(kRequest + header) : !handshake(peer) || !peer.send(header))
                        return;
                    const QByteArray chunk(64 * 1024, 'x');
                    while (peer.sent() < qint64(size) && peer.send(chunk)) {
                    }
                    peer.receive(2000);
                    closed = peer.closed();
                    sent = peer.sent();
                });
                run_until([&] { return huge.done(); }, 30000);
            }
            EXPECT_TRUE(closed.load()) << where;
            EXPECT_LT(sent.load(), 50ll * 1024 * 1024) << where << ": the server read on into the payload";
            EXPECT_LT(latency.worst_lateness_ms(), 1000) << where;
            server.reset();
        }
    }
}

// A client that pings without end and never reads: it is dropped before the
// answers it leaves unread pile up.
TEST_P(BoardHostileTest, PingerThatNeverReadsIsDropped)
{
    for (Handshake mode : kModes) {
        start(mode);
        std::atomic<qint64> sent{-1};
        LoopLatency latency;
        {
            const quint16 port = server->port();
            Attack pinger([&] {
                RawPeer peer(port);
                if (!handshake(peer))
                    return;
                QByteArray pings;
                for (int i = 0; i < 500; ++i)
                    pings += masked_frame(board_protocol::Ping, QByteArray(125, 'p'));
                while (peer.sent() < 64ll * 1024 * 1024 && peer.send(pings)) {
                }
                sent = peer.sent();
            });
            run_until([&] { return pinger.done(); }, 60000);
        }
        EXPECT_LT(sent.load(), 64ll * 1024 * 1024) << mode_name(mode) << ": the pinger is still connected";
        EXPECT_LT(latency.worst_lateness_ms(), 1000) << mode_name(mode);
        server.reset();
    }
}

// Every byte of a client's frames in a packet of its own: the frames decode
// as if they came whole (a message asks for the picture, a ping gets its
// payload back).
TEST_P(BoardHostileTest, FramesSplitAtEveryByteDecodeWhole)
{
    for (Handshake mode : kModes) {
        start(mode);
        RawPeer peer(server->port());
        QByteArray after_message;
        QByteArray after_ping;
        {
            Attack trickle([&] {
                if (!handshake(peer))
                    return;
                const auto trickle_bytes = [&](const QByteArray& bytes) {
                    for (char c : bytes) {
                        peer.send(QByteArray(1, c));
                        std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    }
                };
                trickle_bytes(masked_frame(board_protocol::Text, "hello"));
                for (int i = 0; i < 20 && after_message.size() < picture().size(); ++i)
                    after_message += peer.receive(100);
                trickle_bytes(masked_frame(board_protocol::Ping, "ping!"));
                for (int i = 0; i < 20 && after_ping.size() < 7; ++i)
                    after_ping += peer.receive(100);
            });
            run_until([&] { return trickle.done(); }, 20000);
        }
        EXPECT_EQ(after_message, picture()) << mode_name(mode);
        EXPECT_EQ(after_ping, QByteArray("\x8a\x05" "ping!")) << mode_name(mode);
        EXPECT_FALSE(peer.closed()) << mode_name(mode);
        server.reset();
    }
}

ZERIMO_ON_BOTH_ENGINES(BoardHostileTest);

} // namespace
