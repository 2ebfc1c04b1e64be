/*
 * Tests the kitchen order board in two layers: the board_protocol helpers on their own (accept
 * key, Upgrade detection, frame building and byte-by-byte frame taking under a size bound), then
 * OrderBoardServer over loopback. The server tests use a Qt WebSocket client, or raw TCP sockets
 * when exact bytes matter. The fixture seeds orders that must show on the board and orders that
 * must not. Each server test starts the server on a free port and waits on the event loop for
 * bytes or messages. A board picture is "clear" followed by one "number-status" message per order
 * shown.
 */
#include "BoardProtocol.h"
#include "KitchenFixture.h"
#include "OrderBoardServer.h"
#include "OrderStatusList.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

using board_protocol::Frame;

TEST(BoardProtocol, AcceptKeyOfTheSampleKey)
{
    EXPECT_EQ(board_protocol::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    // Surrounding blanks of the header value do not count.
    EXPECT_EQ(board_protocol::accept_key(" dGhlIHNhbXBsZSBub25jZQ== "), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

TEST(BoardProtocol, ConnectionUpgradeIsOneTokenAmongOthers)
{
    // Each Connection value is paired with whether it must count as an upgrade. Case does not
    // matter, Upgrade may sit among other comma-separated tokens, and an empty header means no
    // upgrade.
    const struct {
        const char* connection;
        bool upgrade;
    } cases[] = {{"Upgrade", true}, {"keep-alive, Upgrade", true}, {"upgrade", true}, {"keep-alive", false}, {"", false}};
    for (const auto& c : cases) {
        const auto r = board_protocol::parse_request(QByteArray("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: ") +
                                                     c.connection + "\r\n\r\n");
        EXPECT_EQ(r.wants_websocket(), c.upgrade) << c.connection;
    }
}

// A masked frame of each length form, fed one byte at a time: nothing is
// taken until its last byte, and then the payload is exact. A length over
// the bound is refused as soon as the length is known.
TEST(BoardProtocol, FrameFedByteByByte)
{
    const QByteArray key = QByteArray::fromHex("37fa213d");
    // The three sizes fall into the three WebSocket length forms: 5 fits the short length, 300
    // needs the 16-bit form, and 70000 needs the 64-bit form.
    for (int size : {5, 300, 70000}) {
        QByteArray payload(size, 'a');
        // Letters cycling a to z make a misplaced or wrongly unmasked byte show up as a payload
        // mismatch.
        for (int i = 0; i < size; ++i)
            payload[i] = char('a' + i % 26);
        QByteArray whole = board_protocol::frame(board_protocol::Text, payload);
        // frame() builds an unmasked server frame, so what precedes the payload is the header. It
        // is 2 bytes for 5, 4 for 300 and 10 for 70000.
        const qsizetype header = whole.size() - size;
        // Setting the top bit of the second byte marks the frame masked. The key then goes between
        // header and payload, and each payload byte is XORed with key byte i % 4, which turns it
        // into a client frame.
        whole[1] = char(quint8(whole.at(1)) | 0x80);
        whole.insert(header, key);
        for (int i = 0; i < size; ++i)
            whole[header + 4 + i] = char(quint8(payload.at(i)) ^ quint8(key.at(i % 4)));
        QByteArray buffer;
        Frame f;
        // Every prefix short of the last byte must be Incomplete, including prefixes that stop
        // inside the length field or the mask.
        for (qsizetype i = 0; i + 1 < whole.size(); ++i) {
            buffer.append(whole.at(i));
            ASSERT_EQ(board_protocol::take_frame(buffer, f, 100000), board_protocol::Take::Incomplete)
                << size << " taken after " << i + 1 << " bytes";
        }
        buffer.append(whole.back());
        ASSERT_EQ(board_protocol::take_frame(buffer, f, 100000), board_protocol::Take::Taken) << size;
        EXPECT_EQ(f.payload, payload) << size;
        EXPECT_TRUE(buffer.isEmpty()) << size;

        // Only the header is given, with a bound one below the payload size. TooLarge must
        // therefore come from the declared length alone, before any payload byte arrives.
        QByteArray head = whole.left(header);
        EXPECT_EQ(board_protocol::take_frame(head, f, quint64(size - 1)), board_protocol::Take::TooLarge) << size;
    }
}

TEST(BoardProtocol, FramesOfEveryLengthAndMaskedClientFrames)
{
    // 125 is the largest short length and 126 the smallest that needs the 16-bit form, so both
    // sides of that boundary are taken.
    for (int size : {0, 5, 125, 126, 300, 70000}) {
        QByteArray buffer = board_protocol::frame(board_protocol::Text, QByteArray(size, 'x'));
        Frame f;
        ASSERT_EQ(board_protocol::take_frame(buffer, f, 100000), board_protocol::Take::Taken) << size;
        EXPECT_EQ(f.payload.size(), size);
        EXPECT_TRUE(buffer.isEmpty());
    }
    EXPECT_EQ(board_protocol::text_frame(QStringLiteral("clear")), QByteArray("\x81\x05" "clear"));
    // "Hello" masked with 37 fa 21 3d, the example of the protocol.
    QByteArray masked = QByteArray::fromHex("818537fa213d7f9f4d5158");
    // Six bytes stop inside the mask key, so nothing can be taken yet.
    QByteArray half = masked.left(6);
    Frame f;
    EXPECT_EQ(board_protocol::take_frame(half, f, 4096), board_protocol::Take::Incomplete);
    ASSERT_EQ(board_protocol::take_frame(masked, f, 4096), board_protocol::Take::Taken);
    EXPECT_EQ(f.opcode, board_protocol::Text);
    EXPECT_EQ(f.payload, QByteArray("Hello"));
}

// A board client speaking WebSocket through Qt.
struct WsClient
{
    QWebSocket socket;
    QStringList received;

    explicit WsClient(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { received.append(m); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }
    bool wait_connected() { return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000); }
    // received only grows, so callers pass running totals. For example, a second picture after the
    // first means waiting for 6.
    bool wait_for(qsizetype count) { return QTest::qWaitFor([&] { return received.size() >= count; }, 5000); }
};

// Reads raw bytes until `done` holds or five seconds pass.
QByteArray read_until(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& done)
{
    QByteArray got;
    // Each poll appends whatever has arrived, and the condition sees all bytes so far. On timeout
    // the partial bytes are returned, so the caller's comparison shows what did come.
    QTest::qWaitFor([&] {
        got += socket.readAll();
        return done(got);
    }, 5000);
    return got;
}

class BoardServerTest : public KitchenDatabaseTest
{
protected:
    void SetUp() override
    {
        KitchenDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Orders 12 and 11 are created in that order; 11's numbers come later.
        const int a = add_order(12, at(1));
        // Kept so the test can change this line's status later.
        borsch_a = add_line(a, 1, 1, 1, at(1));
        add_line(a, 2, 2, 2, at(1));
        const int b = add_order(11, at(2));
        const int salad = add_line(b, 2, 2, 2, at(2));
        // A refusal's coocked holds the refused line: no bogus status from it.
        add_refusal(b, salad, -1, at(3));
        const int c = add_order(13, at(3));
        add_line(c, 1, 1, 3, at(3));  // all given out: not on the board
        add_order(14, at(4));         // no kitchen line
        const int old = add_order(9, at(-30));  // before the shift opened
        add_line(old, 1, 1, 0, at(-30));
        server = std::make_unique<OrderBoardServer>(ctx());
    }
    void TearDown() override
    {
        server.reset();  // it logs to the context the base class tears down
        KitchenDatabaseTest::TearDown();
    }

    int borsch_a = 0;
    std::unique_ptr<OrderBoardServer> server;
};

TEST_P(BoardServerTest, ClientGetsClearThenStatusesInCreationOrderAfterEachChange)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    // The picture can be built with no client: clear, then order 12 before 11 in creation order.
    // Orders 13, 14 and 9 are absent.
    EXPECT_EQ(server->board_messages(), QStringList({"clear", "12-1", "11-2"}));
    WsClient client(server->port());
    ASSERT_TRUE(client.wait_connected());
    // The client asked for no subprotocol, so none may be chosen.
    EXPECT_TRUE(client.socket.subprotocol().isEmpty());
    // A message from the board asks for the picture.
    client.socket.sendTextMessage(QStringLiteral("hello"));
    // The client's message triggers the send, and three messages make one whole picture.
    ASSERT_TRUE(client.wait_for(3));
    EXPECT_EQ(client.received, QStringList({"clear", "12-1", "11-2"}));

    // Moving this line alone turns order 12 from 1 to 2. send_board pushes a whole new picture
    // starting with clear, so the client holds six messages in all.
    exec("UPDATE t_order SET coocked = 2 WHERE id = ?", {borsch_a});
    server->send_board();
    ASSERT_TRUE(client.wait_for(6));
    EXPECT_EQ(client.received.mid(3), QStringList({"clear", "12-2", "11-2"}));
}

TEST_P(BoardServerTest, EveryConnectedClientReceivesEveryUpdate)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    WsClient first(server->port());
    WsClient second(server->port());
    ASSERT_TRUE(first.wait_connected());
    ASSERT_TRUE(second.wait_connected());
    // A connected client socket does not yet mean the server has counted it, so the test waits for
    // the server's own count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->client_count() == 2; }, 5000));
    server->send_board();
    ASSERT_TRUE(first.wait_for(3));
    ASSERT_TRUE(second.wait_for(3));
    EXPECT_EQ(first.received, second.received);
    // Closing one client must drop it from the server, so the next broadcast reaches only the
    // other, whose total becomes six.
    first.socket.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->client_count() == 1; }, 5000));
    server->send_board();
    EXPECT_TRUE(second.wait_for(6));
}

TEST_P(BoardServerTest, RfcHandshakeOverRawTcpAnswersTheAcceptKeyWithProperLineEnds)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    // Connection lists keep-alive before Upgrade, so the token search is tested in a real
    // handshake.
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const QByteArray answer = read_until(raw, [](const QByteArray& got) { return got.contains("\r\n\r\n"); });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 101")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n")) << answer.toStdString();
    // Counting LF against CRLF catches a bare newline anywhere in the answer.
    EXPECT_EQ(answer.count("\n"), answer.count("\r\n")) << "every header line ends in CRLF";
    EXPECT_FALSE(answer.toLower().contains("sec-websocket-protocol")) << "no subprotocol was asked for";
}

TEST_P(BoardServerTest, LegacyHandshakeBytesThenFramesForAMaskedClientMessage)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Legacy));
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // In Legacy mode the answer to the same request is pinned byte for byte, including its line
    // ends and the subprotocol line it adds.
    const QByteArray expected =
        "HTTP/1.1 101 Switching Protocols\n\rUpgrade: websocket\n\rConnection: keep-alive, Upgrade\n\r"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\n\rSec-WebSocket-Protocol: chat\r\n\r\n";
    EXPECT_EQ(read_until(raw, [&](const QByteArray& got) { return got.size() >= expected.size(); }), expected);

    // A masked text frame from the client gets the picture back as three unmasked server frames.
    raw.write(QByteArray::fromHex("818537fa213d7f9f4d5158"));  // "Hello", masked
    const QByteArray frames = QByteArray("\x81\x05" "clear") + "\x81\x04" "12-1" + "\x81\x04" "11-2";
    EXPECT_EQ(read_until(raw, [&](const QByteArray& got) { return got.size() >= frames.size(); }), frames);

    raw.write(QByteArray::fromHex("8980") + QByteArray(4, '\0'));  // a ping, empty, masked with zeros
    // The reply to the empty ping is checked as exactly two bytes.
    EXPECT_EQ(read_until(raw, [](const QByteArray& got) { return got.size() >= 2; }), QByteArray::fromHex("8a00"));
}

TEST_P(BoardServerTest, PlainBrowserRequestGetsTheBoardPage)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    for (const char* path : {"/", "/missing"}) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The wait ends when the server closes the connection, or after five seconds, and the
        // answer is then read whole.
        QTest::qWaitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 5000);
        const QString answer = QString::fromUtf8(raw.readAll());
        if (QByteArray(path) == "/") {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(200).toStdString();
            EXPECT_TRUE(answer.contains(QStringLiteral("Готовится")));
            EXPECT_TRUE(answer.contains(QStringLiteral("Готово")));
            // The page carries its own WebSocket script, which is how the page in the browser test
            // connects back.
            EXPECT_TRUE(answer.contains(QStringLiteral("new WebSocket(")));
        } else {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.toStdString();
        }
    }
}

// Only the lines a kitchen moves count: a tea of no division and the contents
// of a combo never move, so the order is ready when its soup and its combo
// are, on the board and on the order status screen alike.
TEST_P(BoardServerTest, OrderWithANoKitchenLineAndACombo)
{
    const int order = add_order(15, at(5));
    const int soup = add_line(order, 1, 1, 1, at(5));
    add_line(order, 3, 1, 0, at(5));  // "Чай", no kitchen
    const int lunch = add_line(order, 4, 1, 1, at(5));
    add_line(order, 1, 1, 0, at(5), lunch);  // the combo's soup and salad
    add_line(order, 2, 1, 0, at(5), lunch);
    // One string covers both views: the board messages for order 15, then which OrderStatusList
    // group holds it, for example "15-2 ready". When the board has no message for 15, the joined
    // part is empty, giving " none".
    const auto statuses = [&] {
        OrderStatusList list(ctx(), nullptr);
        EXPECT_TRUE(list.read());
        const auto has = [](const QList<OrderStatusRow>& rows) {
            return std::any_of(rows.begin(), rows.end(), [](const OrderStatusRow& r) { return r.idout == "15"; });
        };
        const QStringList board = server->board_messages().filter(QRegularExpression(QStringLiteral("^15-")));
        return board.join(',') + QLatin1String(has(list.new_orders) ? " new" : has(list.ready_orders) ? " ready" : " none");
    };
    EXPECT_EQ(statuses(), QStringLiteral("15-1 new"));
    exec("UPDATE t_order SET coocked = 2 WHERE id IN (?, ?)", {soup, lunch});
    EXPECT_EQ(statuses(), QStringLiteral("15-2 ready"));
    // At 3, as with order 13 in the setup, the order leaves both the board and the status lists.
    exec("UPDATE t_order SET coocked = 3 WHERE id IN (?, ?)", {soup, lunch});
    EXPECT_EQ(statuses(), QStringLiteral(" none"));
}

TEST_P(BoardServerTest, StartFailureLeavesTheBoardOff)
{
    ASSERT_TRUE(server->start(0, OrderBoardServer::Handshake::Rfc));
    OrderBoardServer second(ctx());
    // The port is already taken, so start fails and the second server must report that it is not
    // running.
    EXPECT_FALSE(second.start(server->port(), OrderBoardServer::Handshake::Rfc));
    EXPECT_FALSE(second.running());
    second.send_board();  // nothing to send to, nothing breaks
}

ZERIMO_ON_BOTH_ENGINES(BoardServerTest);

} // namespace
