/*
 * Computes the salted MD5 forms that typed employee codes and point passwords are compared with,
 * each step hashing the lower-cased hex text of the step before.
 */
#include "employee_codes.h"

#include <QByteArray>

#include <openssl/evp.h>

QString md5_hex(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // On failure the result is empty, and the derivations go on hashing the salt alone.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_md5(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QString derive_employee_code(const QString& code, const QString& salt_a, const QString& salt_b)
{
    const QString inner = md5_hex(salt_a + md5_hex(code).toLower()).toLower();
    return (salt_b + md5_hex(inner)).toLower();
}

QString derive_point_password(const QString& password, const QString& salt_a)
{
    return md5_hex(salt_a + md5_hex(password).toLower()).toLower();
}
