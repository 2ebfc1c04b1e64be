#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The bytes the order status board speaks, apart from any socket.
namespace board_protocol {

// The opening request of a client: its request line and its headers (names
// in lower case, values trimmed).
struct Request
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;

    // An "Upgrade: websocket" request whose Connection header lists "Upgrade"
    // among its tokens (browsers send "keep-alive, Upgrade").
    bool wants_websocket() const;
};

// Where the request's header ends (just past the empty line), or -1 while it
// is incomplete. Old clients end their lines with a bare "\n".
qsizetype header_end(const QByteArray& data);
Request parse_request(const QByteArray& head);

// The answer to Sec-WebSocket-Key: Base64 of SHA-1 of the key and the
// protocol's fixed GUID.
QByteArray accept_key(const QByteArray& key);

// The handshake answer old board clients expect, byte for byte: their odd
// "\n\r" line ends and the "chat" subprotocol whether asked for or not.
QByteArray legacy_handshake(const QByteArray& key);

// One unmasked text frame from the server.
QByteArray text_frame(const QString& text);
// A server frame of any opcode (pong, close).
QByteArray frame(quint8 opcode, const QByteArray& payload);

// One frame read from a client (masked, as clients must send them).
struct Frame
{
    quint8 opcode = 0;
    QByteArray payload;
};
enum class Take {
    Incomplete, // more bytes are needed; nothing was taken
    Taken,      // `out` holds the first frame, which is gone from `buffer`
    TooLarge,   // the frame announces more than `max_payload` bytes
};
// Takes the first complete frame off `buffer`. A frame larger than
// `max_payload` is refused as soon as its length is known, so a client
// cannot make the server wait for (and hold) a huge payload.
Take take_frame(QByteArray& buffer, Frame& out, quint64 max_payload);

enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

} // namespace board_protocol
