/*
 * Hashes passwords with OpenSSL PBKDF2-HMAC-SHA256 into text of the form
 * "pbkdf2-sha256$iterations$salt$digest", with salt and digest in hex, and verifies a password
 * against that text. It also gives random bytes as hex and SHA-256 digests as hex.
 */
#include "Secrets.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr int kIterations = 60000;
constexpr int kDigestBytes = 32;

// Returns an empty array when OpenSSL reports a failure.
QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray text = password.toUtf8();
    QByteArray out(kDigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(text.constData(), int(text.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kDigestBytes,
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return {};
    return out;
}

QByteArray random_bytes(int count)
{
    QByteArray bytes(count, '\0');
    // Returns an empty array when the random source fails.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

} // namespace

QString hash_password(const QString& password)
{
    const QByteArray salt = random_bytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(pbkdf2(password, salt, kIterations).toHex()));
}

// The iteration count is read from the stored text, so a hash made with another count still
// verifies. Any malformed part gives false, and CRYPTO_memcmp takes the same time wherever the
// bytes differ.
bool verify_password(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    const int iterations = parts[1].toInt();
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (iterations <= 0 || expected.size() != kDigestBytes)
        return false;
    const QByteArray actual = pbkdf2(password, QByteArray::fromHex(parts[2].toLatin1()), iterations);
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

// Each byte gives two hex characters, so random_hex(16) gives 32; it gives an empty string when
// the random source fails.
QString random_hex(int bytes)
{
    return QString::fromLatin1(random_bytes(bytes).toHex());
}

QString sha256_hex(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}
