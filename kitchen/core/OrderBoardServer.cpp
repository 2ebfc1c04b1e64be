#include "OrderBoardServer.h"

#include "AppContext.h"
#include "BoardPage.h"
#include "BoardProtocol.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>

namespace {

// A request header larger than this is no board client.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// A connection that has not yet become a board (its request is still coming,
// or it was sent the page): closed when its handshake time is up.
const char* const kPending = "board_pending";

// A frame header is at most 14 bytes; a legacy client's buffer never holds
// more than one frame that is still arriving.
qint64 legacy_read_buffer(const BoardLimits& limits)
{
    return limits.max_message + 14;
}

QByteArray close_payload(quint16 code)
{
    return QByteArray(1, char(code >> 8)) + char(code & 0xFF);
}

} // namespace

// What the server keeps for one board on the legacy handshake.
struct OrderBoardServer::LegacyClient
{
    explicit LegacyClient(const BoardLimits& limits) : rate(limits) {}
    MessageRate rate;
    QByteArray buffer;
};

OrderBoardServer::OrderBoardServer(AppContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), websockets_(QStringLiteral("zerimo-board"), QWebSocketServer::NonSecureMode)
{
    monotonic_.start();
    // Clients that ask for the old subprotocol get it named back; others get none.
    websockets_.setSupportedSubprotocols({QStringLiteral("chat")});
    refresh_timer_.setSingleShot(true);
    set_limits(limits_);
    connect(&refresh_timer_, &QTimer::timeout, this, &OrderBoardServer::send_board);
    connect(&tcp_, &QTcpServer::newConnection, this, &OrderBoardServer::on_new_connection);
    connect(&websockets_, &QWebSocketServer::newConnection, this, &OrderBoardServer::on_websocket);
}

OrderBoardServer::~OrderBoardServer()
{
    stop();
}

void OrderBoardServer::set_limits(const BoardLimits& limits)
{
    limits_ = limits;
    websockets_.setHandshakeTimeout(limits_.handshake_time);
    websockets_.setMaxPendingConnections(limits_.max_connections);
    refresh_timer_.setInterval(limits_.refresh_delay);
}

bool OrderBoardServer::start(quint16 port, Handshake handshake)
{
    handshake_ = handshake;
    if (!tcp_.listen(QHostAddress::Any, port)) {
        ctx_.diag(QStringLiteral("Ошибка ... ") + tcp_.errorString());
        return false;
    }
    ctx_.diag(QStringLiteral("U_ORDERDISP Сокет открыт"));
    return true;
}

bool OrderBoardServer::start_from_options()
{
    bool ok = false;
    const int port = ctx_.base().get_option(QStringLiteral("sockport"), QStringLiteral("8080")).trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        ctx_.diag(QStringLiteral("Ошибка ... неверный порт табло заказов sockport"));
        return false;
    }
    const bool legacy = ctx_.base().get_option(QStringLiteral("board_handshake"), QStringLiteral("rfc")).trimmed() ==
                        QLatin1String("legacy");
    return start(quint16(port), legacy ? Handshake::Legacy : Handshake::Rfc);
}

void OrderBoardServer::stop()
{
    tcp_.close();
    refresh_timer_.stop();
    // Copies: an aborted client leaves the lists at once.
    const auto boards = rfc_clients_;
    for (const auto& client : boards)
        if (client)
            client->abort();
    const auto sockets = connections_;
    for (const auto& socket : sockets)
        if (socket)
            socket->abort();
    rfc_clients_.clear();
    legacy_clients_.clear();
    connections_.clear();
}

int OrderBoardServer::client_count() const
{
    int n = 0;
    for (const auto& c : rfc_clients_)
        n += c ? 1 : 0;
    for (const auto& c : legacy_clients_)
        n += c ? 1 : 0;
    return n;
}

int OrderBoardServer::connection_count()
{
    connections_.removeIf([](const QPointer<QTcpSocket>& socket) {
        return !socket || socket->state() == QAbstractSocket::UnconnectedState;
    });
    return int(connections_.size());
}

void OrderBoardServer::on_new_connection()
{
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        if (connection_count() >= limits_.max_connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // Qt reads no more than a request header ahead of us.
        socket->setReadBufferSize(kMaxRequestHead);
        socket->setProperty(kPending, true);
        connections_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_request_bytes(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(limits_.handshake_time, socket, [socket] {
            if (socket->property(kPending).toBool())
                socket->abort();
        });
    }
}

// The request is only peeked at until its header is complete, so that a
// WebSocket request can be handed whole to the WebSocket server.
void OrderBoardServer::on_request_bytes(QTcpSocket* socket)
{
    const QByteArray seen = socket->peek(kMaxRequestHead);
    const qsizetype end = board_protocol::header_end(seen);
    if (end < 0) {
        if (seen.size() >= kMaxRequestHead)
            socket->abort();
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QByteArray head = seen.left(end);
    const board_protocol::Request request = board_protocol::parse_request(head);
    if (!request.wants_websocket()) {
        socket->read(end);
        serve_page(socket, request.path);
        return;
    }
    socket->setProperty(kPending, false);
    if (handshake_ == Handshake::Legacy) {
        socket->read(end);
        accept_legacy(socket, request.headers.value("sec-websocket-key"));
        return;
    }
    // The WebSocket server bounds the frames itself (set on each board).
    socket->setReadBufferSize(0);
    disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
    // It also answers every ping by itself: a client that pings and never
    // reads would make it keep the answers without end.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket->bytesToWrite() > limits_.max_unsent)
            socket->abort();
    });
    websockets_.handleConnection(socket);
}

void OrderBoardServer::serve_page(QTcpSocket* socket, const QByteArray& path)
{
    QByteArray status = "200 OK";
    QByteArray body = board_page_html();
    QByteArray type = "text/html; charset=utf-8";
    if (path != "/" && path != "/index.html") {
        status = "404 Not Found";
        body = "Not found\n";
        type = "text/plain; charset=utf-8";
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void OrderBoardServer::accept_legacy(QTcpSocket* socket, const QByteArray& key)
{
    socket->write(board_protocol::legacy_handshake(key));
    socket->setReadBufferSize(legacy_read_buffer(limits_));
    legacy_clients_.append(socket);
    ctx_.diag(QStringLiteral("U_ORDERDISP Соединение установлено"));
    auto client = std::make_shared<LegacyClient>(limits_);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, client] { on_legacy_bytes(socket, *client); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        legacy_clients_.removeAll(socket);
        ctx_.diag(QStringLiteral("U_ORDERDISP Соединение закрыто"));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            ctx_.diag(QStringLiteral("U_ORDERDISP Возникла ошибка"));
    });
    if (socket->bytesAvailable() > 0)
        on_legacy_bytes(socket, *client);
}

void OrderBoardServer::on_legacy_bytes(QTcpSocket* socket, LegacyClient& client)
{
    client.buffer += socket->readAll();
    bool message = false;
    const auto close_with = [&](quint16 code) {
        if (message)
            request_refresh();  // what it asked for in time is still answered
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        client.buffer.clear();
        socket->write(board_protocol::frame(board_protocol::Close, close_payload(code)));
        socket->disconnectFromHost();
    };
    board_protocol::Frame f;
    for (;;) {
        const board_protocol::Take taken = board_protocol::take_frame(client.buffer, f, quint64(limits_.max_message));
        if (taken == board_protocol::Take::Incomplete)
            break;
        if (taken == board_protocol::Take::TooLarge) {
            close_with(1009);  // message too big
            return;
        }
        const MessageRate::Verdict verdict = client.rate.on_message(monotonic_.elapsed());
        if (verdict == MessageRate::Verdict::Close) {
            close_with(1008);  // policy violation
            return;
        }
        if (verdict == MessageRate::Verdict::Drop)
            continue;
        switch (f.opcode) {
        case board_protocol::Text:
        case board_protocol::Binary:
        case board_protocol::Continuation:
            message = true;
            break;
        case board_protocol::Ping:
            socket->write(board_protocol::frame(board_protocol::Pong, f.payload));
            break;
        case board_protocol::Close:
            socket->write(board_protocol::frame(board_protocol::Close, f.payload.left(2)));
            socket->disconnectFromHost();
            return;
        default:
            break;
        }
    }
    if (message)
        request_refresh();
}

void OrderBoardServer::on_websocket()
{
    while (QWebSocket* socket = websockets_.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(quint64(limits_.max_message));
        socket->setMaxAllowedIncomingMessageSize(quint64(limits_.max_message));
        rfc_clients_.append(socket);
        ctx_.diag(QStringLiteral("U_ORDERDISP Соединение установлено"));
        auto rate = std::make_shared<MessageRate>(limits_);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, rate] { on_client_message(socket, *rate); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket, rate] { on_client_message(socket, *rate); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            rfc_clients_.removeAll(socket);
            ctx_.diag(QStringLiteral("U_ORDERDISP Соединение закрыто"));
            socket->deleteLater();
        });
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                ctx_.diag(QStringLiteral("U_ORDERDISP Возникла ошибка"));
        });
    }
}

void OrderBoardServer::on_client_message(QWebSocket* socket, MessageRate& rate)
{
    switch (rate.on_message(monotonic_.elapsed())) {
    case MessageRate::Verdict::Take:
        request_refresh();
        break;
    case MessageRate::Verdict::Drop:
        break;
    case MessageRate::Verdict::Close:
        // Not from inside the socket's own signal: it may still be reading.
        QMetaObject::invokeMethod(
            socket, [socket] { socket->close(QWebSocketProtocol::CloseCodePolicyViolated); }, Qt::QueuedConnection);
        break;
    }
}

// A board's message asks for the picture; one read answers all that arrive
// before the refresh timer fires.
void OrderBoardServer::request_refresh()
{
    if (!refresh_timer_.isActive())
        refresh_timer_.start();
}

QStringList OrderBoardServer::board_messages()
{
    QStringList messages{QStringLiteral("clear")};
    // An order's status is the lowest status of the lines a kitchen moves:
    // ordered top-level lines of a division. A line of no division and the
    // contents of a combo never move, so they must not hold an order back.
    // Refusal lines are left out: their coocked holds the refused line's id.
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    const bool ok = sql::exec(
        q,
        QStringLiteral("SELECT d.idout, MIN(COALESCE(t.coocked, 0)) AS status FROM d_order d "
                       "JOIN d_changes c ON c.id = d.changeid AND c.closed = 0 "
                       "JOIN t_order t ON t.orderid = d.id AND t.quantity > 0 AND t.printerid <> 0 AND t.parentid = 0 "
                       "WHERE d.creationdt >= c.dtopen "
                       "GROUP BY d.id, d.idout, d.creationdt "
                       "HAVING MIN(COALESCE(t.coocked, 0)) < 3 "
                       "ORDER BY d.creationdt, d.id"),
        {}, &error);
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка чтения статусов для табло заказов: ") + error);
        return messages;
    }
    while (q.next())
        messages.append(q.value(0).toString() + QLatin1Char('-') + QString::number(q.value(1).toInt()));
    return messages;
}

void OrderBoardServer::send_board()
{
    if (!running() || client_count() == 0)
        return;
    send_to_all(board_messages());
}

void OrderBoardServer::send_to_all(const QStringList& messages)
{
    // A board that takes nothing would make us keep every picture for it.
    QList<QWebSocket*> stalled_boards;
    for (const auto& client : std::as_const(rfc_clients_)) {
        if (!client)
            continue;
        if (client->bytesToWrite() > limits_.max_unsent) {
            stalled_boards.append(client);
            continue;
        }
        for (const QString& m : messages)
            client->sendTextMessage(m);
    }
    QByteArray frames;
    for (const QString& m : messages)
        frames += board_protocol::text_frame(m);
    QList<QTcpSocket*> stalled_sockets;
    for (const auto& client : std::as_const(legacy_clients_)) {
        if (!client)
            continue;
        if (client->bytesToWrite() > limits_.max_unsent) {
            stalled_sockets.append(client);
            continue;
        }
        client->write(frames);
    }
    // Aborted clients leave the lists at once, so not while walking them.
    for (QWebSocket* client : stalled_boards)
        client->abort();
    for (QTcpSocket* client : stalled_sockets)
        client->abort();
}
