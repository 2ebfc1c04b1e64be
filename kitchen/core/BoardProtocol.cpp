/*
 * Implements the board's handshake and framing on raw bytes, apart from any socket. header_end
 * finds where a buffered request head stops, parse_request splits that head into method, path and
 * lower-cased headers, wants_websocket checks for an upgrade, and accept_key or legacy_handshake
 * builds the answer. After the handshake, frame and text_frame build unmasked server frames, while
 * take_frame peels complete, unmasked client frames off a receive buffer one at a time.
 */
#include "BoardProtocol.h"

#include <QCryptographicHash>
#include <QList>

namespace board_protocol {

bool Request::wants_websocket() const
{
    // Header names are already lower case from parse_request; only the values need lowering.
    if (headers.value("upgrade").toLower() != "websocket")
        return false;
    const QList<QByteArray> tokens = headers.value("connection").split(',');
    for (const QByteArray& token : tokens)
        if (token.trimmed().toLower() == "upgrade")
            return true;
    return false;
}

qsizetype header_end(const QByteArray& data)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    // Whichever terminator comes first wins: in "A\n\nB\r\n\r\n" the bare "\n\n" at 1 beats the
    // CRLF pair at 4, giving 3.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return -1;
}

Request parse_request(const QByteArray& head)
{
    Request r;
    // Splitting on '\n' and trimming each line strips the '\r', so CRLF and bare-LF heads parse
    // alike.
    const QList<QByteArray> lines = head.split('\n');
    bool first = true;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (first) {
            const QList<QByteArray> parts = line.split(' ');
            // value() yields an empty array for missing parts, so a short request line leaves
            // method or path empty instead of failing.
            r.method = parts.value(0);
            r.path = parts.value(1);
            first = false;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a name before the colon, including the blank line that ends the
        // head; a repeated header name keeps its last value.
        if (colon <= 0)
            continue;
        r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return r;
}

QByteArray accept_key(const QByteArray& key)
{
    return QCryptographicHash::hash(key.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray legacy_handshake(const QByteArray& key)
{
    return "HTTP/1.1 101 Switching Protocols\n\rUpgrade: websocket\n\rConnection: keep-alive, Upgrade\n\r"
           "Sec-WebSocket-Accept: " + accept_key(key) + "\n\rSec-WebSocket-Protocol: chat\r\n\r\n";
}

QByteArray frame(quint8 opcode, const QByteArray& payload)
{
    QByteArray out;
    out.append(char(0x80 | opcode));
    const quint64 size = quint64(payload.size());
    // 0x80 sets FIN and the mask bit stays clear. A 300-byte payload gets 126 and then 0x01 0x2C
    // as its 16-bit big-endian length.
    if (size < 126) {
        out.append(char(size));
    } else if (size <= 0xFFFF) {
        out.append(char(126));
        out.append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        out.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((size >> shift) & 0xFF));
    }
    return out + payload;
}

QByteArray text_frame(const QString& text)
{
    return frame(Text, text.toUtf8());
}

Take take_frame(QByteArray& buffer, Frame& out, quint64 max_payload)
{
    if (buffer.size() < 2)
        return Take::Incomplete;
    const auto byte = [&](qsizetype i) { return quint8(buffer.at(i)); };
    qsizetype pos = 2;
    quint64 size = byte(1) & 0x7F;
    const bool masked = byte(1) & 0x80;
    if (size == 126) {
        if (buffer.size() < 4)
            return Take::Incomplete;
        size = (quint64(byte(2)) << 8) | byte(3);
        pos = 4;
    } else if (size == 127) {
        if (buffer.size() < 10)
            return Take::Incomplete;
        size = 0;
        for (int i = 2; i < 10; ++i)
            size = (size << 8) | byte(i);
        pos = 10;
    }
    // Checked as soon as the length is read, before waiting for the mask key or the payload.
    if (size > max_payload)
        return Take::TooLarge;
    const qsizetype mask_at = pos;
    if (masked)
        pos += 4;
    // The header itself (the mask key) may not have arrived yet.
    if (buffer.size() < pos || quint64(buffer.size() - pos) < size)
        return Take::Incomplete;
    // Only the low four bits are kept, so the FIN and reserved bits play no part.
    out.opcode = byte(0) & 0x0F;
    out.payload = buffer.mid(pos, qsizetype(size));
    if (masked)
        for (qsizetype i = 0; i < out.payload.size(); ++i)
            out.payload[i] = char(quint8(out.payload.at(i)) ^ byte(mask_at + i % 4));
    // Removes only this frame's header and payload, so bytes of a following frame stay for the
    // next call.
    buffer.remove(0, pos + qsizetype(size));
    return Take::Taken;
}

} // namespace board_protocol
