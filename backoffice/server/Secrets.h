#pragma once

#include <QString>

// Stored passwords are salted PBKDF2-HMAC-SHA256 digests, never the text;
// session ids come from the system's cryptographic random source.
QString hash_password(const QString& password);
bool verify_password(const QString& password, const QString& stored);

QString random_hex(int bytes);
QString sha256_hex(const QString& text);
