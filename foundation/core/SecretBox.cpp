/*
 * Seals strings with AES-256-GCM and opens them again. The 32-byte key is read from the key file,
 * or created there on first use. A sealed text is "enc1:" followed by the Base64 of a random
 * 12-byte IV, the ciphertext and the 16-byte tag. seal and open each hold the mutex for the whole
 * call, which also covers the lazy key load.
 */
#include "SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
constexpr int kKeySize = 32;
constexpr int kIvSize = 12;
constexpr int kTagSize = 16;
const QLatin1String kPrefix("enc1:");

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

SecretBox::SecretBox(QString key_file) : key_file_(std::move(key_file)) {}

bool SecretBox::is_sealed(const QString& text) { return text.startsWith(kPrefix); }

bool SecretBox::load_key()
{
    // Once a key of the right size is loaded, later calls reuse it without touching the file.
    if (key_.size() == kKeySize)
        return true;
    QFile file(key_file_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        key_ = file.readAll();
        // A key file of any length other than 32 bytes fails, and the next call reads the file
        // again.
        return key_.size() == kKeySize;
    }
    // There is no file yet, so a fresh random key is made and written.
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        return false;
    // The parent folders are made first. NewOnly then fails, rather than overwriting, if the file
    // appeared after the exists() check.
    QDir().mkpath(QFileInfo(key_file_).absolutePath());
    // Created with owner-only rights before the key is written into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(key) != kKeySize)
        return false;
    key_ = key;
    return true;
}

QString SecretBox::seal(const QString& plain)
{
    QMutexLocker lock(&mutex_);
    if (!load_key())
        return {};
    const QByteArray data = plain.toUtf8();
    // A single buffer holds the IV, then the ciphertext, then the tag; GCM ciphertext is as long
    // as the plaintext. A 10-byte UTF-8 text gives 12 + 10 + 16 = 38 bytes, which is 52 Base64
    // characters after the prefix.
    QByteArray out(kIvSize + data.size() + kTagSize, '\0');
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(iv, kIvSize) != 1)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
    auto* cipher = iv + kIvSize;
    // Any failing OpenSSL step yields an empty text, the same result as a failed key load.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1
        || EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                             int(data.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + data.size()) != 1)
        return {};
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString SecretBox::open(const QString& sealed, bool* ok)
{
    QMutexLocker lock(&mutex_);
    *ok = false;
    if (!is_sealed(sealed) || !load_key())
        return {};
    QByteArray in = QByteArray::fromBase64(sealed.mid(kPrefix.size()).toLatin1());
    // A decoded buffer shorter than 28 bytes cannot hold an IV and a tag, and is rejected.
    if (in.size() < kIvSize + kTagSize)
        return {};
    const int data_size = int(in.size()) - kIvSize - kTagSize;
    auto* iv = reinterpret_cast<unsigned char*>(in.data());
    auto* cipher = iv + kIvSize;
    auto* tag = cipher + data_size;
    QByteArray plain(data_size, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
    // The expected tag is set before the final step, and DecryptFinal_ex fails on a mismatch. A
    // wrong key or an altered text therefore gives ok=false and no plaintext.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher, data_size) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
        return {};
    *ok = true;
    return QString::fromUtf8(plain);
}
