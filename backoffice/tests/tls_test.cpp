/*
 * Generates a self-signed certificate and checks that the internet check, login, account check and
 * an injected refusal all work over HTTPS. A second test checks that certificate paths which do
 * not exist make start() fail with an error text.
 */
#include "TestServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// A throw-away self-signed certificate for 127.0.0.1, written as PEM files.
bool write_self_signed(const QString& cert_path, const QString& key_path)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0;
    }
    // The files are only opened once signing succeeded. Each is closed if it was opened, even when
    // writing failed.
    FILE* cert_file = ok ? std::fopen(cert_path.toLocal8Bit().constData(), "w") : nullptr;
    FILE* key_file = ok ? std::fopen(key_path.toLocal8Bit().constData(), "w") : nullptr;
    // Short-circuits: the key is only written after the certificate was written.
    ok = ok && cert_file && key_file && PEM_write_X509(cert_file, cert)
        && PEM_write_PrivateKey(key_file, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (cert_file)
        std::fclose(cert_file);
    if (key_file)
        std::fclose(key_file);
    // Both free functions accept null, so this cleanup holds on every path.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST(Tls, ServesTheProtocolOverHttps)
{
    QTemporaryDir keys;
    TestServer::Options options;
    options.tls_cert = keys.filePath("cert.pem");
    options.tls_key = keys.filePath("key.pem");
    // The files must exist before TestServer is built, since requests go to it right afterwards.
    ASSERT_TRUE(write_self_signed(options.tls_cert, options.tls_key));
    TestServer server(options);

    EXPECT_EQ(body_of(server.get("/front/php_local/inet_status.php")), "ok");
    ASSERT_TRUE(server.login());
    EXPECT_TRUE(body_of(server.post("/front/php_local/answerToCheckConnection.php")).startsWith("ConnectionSuccessfull;"));

    // The refused connection works over TLS too: the TCP stream just ends.
    server.admin("/__admin/fault", {{"path", "/front/php_local/inet_status.php"}, {"kind", "refuse"}});
    // The Result converts to false when no response arrived at all.
    EXPECT_FALSE(server.get("/front/php_local/inet_status.php"));
}

TEST(Tls, MissingCertificateStopsTheStart)
{
    QTemporaryDir data;
    ServerConfig config;
    config.data_dir = data.path();
    config.tls_cert = data.filePath("missing.pem");
    config.tls_key = data.filePath("missing.key");
    BackOfficeServer server(config);
    QString error;
    // A missing certificate fails start() rather than falling back to plain HTTP, and it leaves a
    // reason in error.
    EXPECT_FALSE(server.start(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
