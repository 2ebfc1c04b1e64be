#pragma once

#include "BoardLimits.h"
#include "OrderStatusBoard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

class AppContext;
class QTcpSocket;
class QWebSocket;

// The order status board: a WebSocket server on the "sockport" port that
// tells every connected board which orders are cooking and which are ready.
// The same port serves the board page to a plain browser request (GET /).
//
// The port is open to the venue's network, so every client is held to
// BoardLimits: time to send its request, number of connections, message
// size and rate. Client messages only ask for a refresh; those close in time
// share one read of the database.
//
// Handshakes follow RFC 6455 by default. Old board clients that expect the
// historical handshake bytes get them when the configuration option
// "board_handshake" is "legacy"; the frames are the same in both modes.
class OrderBoardServer : public QObject, public OrderStatusBoard
{
    Q_OBJECT
public:
    enum class Handshake { Rfc, Legacy };

    explicit OrderBoardServer(AppContext& ctx, QObject* parent = nullptr);
    ~OrderBoardServer() override;

    // Takes effect for connections made after the call.
    void set_limits(const BoardLimits& limits);

    // Starts on `port` (0: any free port, for tests). A failure is logged and
    // leaves the board off for this run.
    bool start(quint16 port, Handshake handshake);
    // Starts as the configuration says: "sockport" (8080) and "board_handshake".
    bool start_from_options();
    void stop();
    quint16 port() const { return tcp_.serverPort(); }
    // Boards that finished their handshake.
    int client_count() const;
    // Every open connection, boards and those still in their handshake.
    int connection_count();

    bool running() const override { return tcp_.isListening(); }
    // "clear", then "<idout>-<status>" for each open order of the shift whose
    // kitchen lines are not all given out, by creation time, to every client.
    void send_board() override;

    // The messages send_board sends, read from the database.
    QStringList board_messages();

private:
    void on_new_connection();
    void on_request_bytes(QTcpSocket* socket);
    void serve_page(QTcpSocket* socket, const QByteArray& path);
    void accept_legacy(QTcpSocket* socket, const QByteArray& head);
    struct LegacyClient;
    void on_legacy_bytes(QTcpSocket* socket, LegacyClient& client);
    void on_websocket();
    void on_client_message(QWebSocket* socket, MessageRate& rate);
    void request_refresh();
    void send_to_all(const QStringList& messages);

    AppContext& ctx_;
    Handshake handshake_ = Handshake::Rfc;
    BoardLimits limits_;
    QElapsedTimer monotonic_;
    QTimer refresh_timer_;
    QTcpServer tcp_;
    QWebSocketServer websockets_;
    QList<QPointer<QTcpSocket>> connections_;
    QList<QPointer<QWebSocket>> rfc_clients_;
    QList<QPointer<QTcpSocket>> legacy_clients_;
};
