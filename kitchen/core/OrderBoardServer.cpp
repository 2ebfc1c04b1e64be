#include "OrderBoardServer.h"

#include "AppContext.h"
#include "BoardPage.h"
#include "BoardProtocol.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

// A request header larger than this is no board client.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
const char* const kLegacyBuffer = "board_frames";

} // namespace

OrderBoardServer::OrderBoardServer(AppContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), websockets_(QStringLiteral("zerimo-board"), QWebSocketServer::NonSecureMode)
{
    // Clients that ask for the old subprotocol get it named back; others get none.
    websockets_.setSupportedSubprotocols({QStringLiteral("chat")});
    connect(&tcp_, &QTcpServer::newConnection, this, &OrderBoardServer::on_new_connection);
    connect(&websockets_, &QWebSocketServer::newConnection, this, &OrderBoardServer::on_websocket);
}

OrderBoardServer::~OrderBoardServer()
{
    stop();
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
    for (const auto& client : std::as_const(rfc_clients_))
        if (client)
            client->abort();
    for (const auto& client : std::as_const(legacy_clients_))
        if (client)
            client->abort();
    rfc_clients_.clear();
    legacy_clients_.clear();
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

void OrderBoardServer::on_new_connection()
{
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_request_bytes(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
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
    if (handshake_ == Handshake::Legacy) {
        socket->read(end);
        accept_legacy(socket, request.headers.value("sec-websocket-key"));
        return;
    }
    disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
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
    legacy_clients_.append(socket);
    ctx_.diag(QStringLiteral("U_ORDERDISP Соединение установлено"));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_legacy_bytes(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        legacy_clients_.removeAll(socket);
        ctx_.diag(QStringLiteral("U_ORDERDISP Соединение закрыто"));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            ctx_.diag(QStringLiteral("U_ORDERDISP Возникла ошибка"));
    });
    if (socket->bytesAvailable() > 0)
        on_legacy_bytes(socket);
}

void OrderBoardServer::on_legacy_bytes(QTcpSocket* socket)
{
    QByteArray buffer = socket->property(kLegacyBuffer).toByteArray() + socket->readAll();
    board_protocol::Frame f;
    bool message = false;
    while (board_protocol::take_frame(buffer, f)) {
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
    socket->setProperty(kLegacyBuffer, buffer);
    if (message)
        send_board();
}

void OrderBoardServer::on_websocket()
{
    while (QWebSocket* socket = websockets_.nextPendingConnection()) {
        socket->setParent(this);
        rfc_clients_.append(socket);
        ctx_.diag(QStringLiteral("U_ORDERDISP Соединение установлено"));
        connect(socket, &QWebSocket::textMessageReceived, this, [this] { send_board(); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { send_board(); });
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
    for (const auto& client : std::as_const(rfc_clients_))
        if (client)
            for (const QString& m : messages)
                client->sendTextMessage(m);
    QByteArray frames;
    for (const QString& m : messages)
        frames += board_protocol::text_frame(m);
    for (const auto& client : std::as_const(legacy_clients_))
        if (client)
            client->write(frames);
}
