#include "TestCertificates.h"

#include <QDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a textual extension value into an extension, with issuer and subject in the context, and
// appends it at the end of the certificate's list. The built extension is freed here because
// X509_add_ext stores a copy.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // With no config database, the value text cannot refer to config sections.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    const bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `common_name`, signed by `issuer` (itself when null).
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool authority, long serial)
{
    Cert cert(X509_new(), X509_free);
    if (!cert)
        return cert;
    // Version value 2 means X.509 v3, which is needed for the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one minute ago for one hour, which tolerates a small clock difference.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer the certificate signs itself, so its issuer name equals its own subject.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = authority ? add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
                              && add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                        : add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    // The issuer's key signs when one is given; otherwise the certificate's own key does.
    ok = ok && X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0;
    if (!ok)
        cert.reset();
    return cert;
}

bool write_cert(const QString& path, X509* cert)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    // PEM_write_X509 returns 1 on success; the file is closed whether or not the write worked.
    const bool ok = f && PEM_write_X509(f, cert);
    if (f)
        std::fclose(f);
    return ok;
}

bool write_key(const QString& path, EVP_PKEY* key)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    const bool ok = f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (f)
        std::fclose(f);
    return ok;
}

} // namespace

bool TestCertificates::make(const QString& folder)
{
    const QDir dir(folder);
    ca_cert = dir.filePath(QStringLiteral("ca.pem"));
    server_cert = dir.filePath(QStringLiteral("server.pem"));
    server_key = dir.filePath(QStringLiteral("server-key.pem"));
    stranger_cert = dir.filePath(QStringLiteral("stranger.pem"));
    stranger_key = dir.filePath(QStringLiteral("stranger-key.pem"));

    Key ca_key(EVP_RSA_gen(2048), EVP_PKEY_free);
    Key server_private(EVP_RSA_gen(2048), EVP_PKEY_free);
    Key stranger_private(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!ca_key || !server_private || !stranger_private)
        return false;
    // The authority has serial 1, the server 2 and the stranger 3, so each certificate has a
    // distinct serial.
    const Cert ca = make_cert(ca_key.get(), "Zerimo test authority", nullptr, nullptr, true, 1);
    if (!ca)
        return false;
    const Cert server = make_cert(server_private.get(), "127.0.0.1", ca.get(), ca_key.get(), false, 2);
    // The stranger has the same name and address as the server but no signer in common, so a
    // client trusting ca.pem refuses it.
    const Cert stranger = make_cert(stranger_private.get(), "127.0.0.1", nullptr, nullptr, false, 3);
    // The writes run left to right and stop at the first failure, which can leave earlier files in
    // place.
    return server && stranger && write_cert(ca_cert, ca.get()) && write_cert(server_cert, server.get())
        && write_key(server_key, server_private.get()) && write_cert(stranger_cert, stranger.get())
        && write_key(stranger_key, stranger_private.get());
}
