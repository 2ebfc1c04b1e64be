/*
 * Checks that TThSwapFiles replaces a file in the program folder only when the server offers it
 * with a signature that the publisher's key verifies. Publisher makes an Ed25519 key pair, writes
 * the public half as PEM for the installation settings, and signs content into base64 for the
 * ".sig" files. The test first runs a swap with no key set and expects nothing to change. It then
 * sets the key and offers one signed file, one forged file and one absent file, and checks the
 * resulting files, the swap marker setting and the diagnostic log.
 */
#include "BackofficeServer.h"
#include "TSwapFile.h"
#include "TestContext.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

// The publisher's key pair, made for the test: the public half as a PEM file,
// the private half to sign the files the file server offers.
class Publisher
{
public:
    // ok_ is true only if the key was generated, the file opened and the PEM written. The file is
    // closed whether or not the write succeeded.
    explicit Publisher(const QString& public_pem) : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    {
        FILE* f = std::fopen(QFile::encodeName(public_pem).constData(), "w");
        ok_ = key_ && f && PEM_write_PUBKEY(f, key_);
        if (f)
            std::fclose(f);
    }
    ~Publisher() { EVP_PKEY_free(key_); }
    bool ok() const { return ok_; }
    QByteArray sign(const QByteArray& data) const
    {
        // Ed25519 signs in one shot with no digest, so EVP_DigestSign runs twice: first with a
        // null buffer to learn the size, then to fill it. If any step fails, the result is empty,
        // and empty base64 is empty.
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        size_t size = 0;
        QByteArray signature;
        if (md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_) == 1
            && EVP_DigestSign(md, nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1) {
            signature.resize(qsizetype(size));
            EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        }
        EVP_MD_CTX_free(md);
        return signature.toBase64();
    }

private:
    // Owned here and freed in the destructor.
    EVP_PKEY* key_;
    bool ok_ = false;
};

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so it never matches expected content, not
    // even an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The launcher files come from the file server, and only a file signed by
// the publisher replaces the one beside the program; a missing or forged
// file leaves the old one, and the installation is marked as fetched once.
TEST(LauncherSwap, OnlyFilesSignedByThePublisherArePutInPlace)
{
    TestContext test;
    AppContext& ctx = test.ctx();
    BackofficeServer server;
    ASSERT_TRUE(server.running());
    ctx.settings().write("develop_url", server.url());
    const QString key_file = test.path("publisher.pem");
    Publisher publisher(key_file);
    ASSERT_TRUE(publisher.ok());

    const QDir offered(QDir(server.data_dir()).filePath("new_local_exe"));
    // That is 12 bytes repeated 5000 times, 60000 bytes in all.
    const QByteArray launcher = QByteArray("launcher v2\n").repeated(5000);
    ASSERT_TRUE(write(offered.filePath("Zerimo_Start.exe"), launcher));
    ASSERT_TRUE(write(offered.filePath("Zerimo_Start.exe.sig"), publisher.sign(launcher)));
    ASSERT_TRUE(write(offered.filePath("Zerimo_Start_new.exe"), "forged"));
    // A valid signature, but over bytes other than the offered content, so verification must fail.
    ASSERT_TRUE(write(offered.filePath("Zerimo_Start_new.exe.sig"), publisher.sign("what was signed")));

    const QDir program(test.path("program"));
    ASSERT_TRUE(QDir().mkpath(program.path()));
    ASSERT_TRUE(write(program.filePath("Zerimo_Start.exe"), "launcher v1"));
    ASSERT_TRUE(write(program.filePath("Zerimo_Start_new.exe"), "new launcher v1"));

    // Without the publisher's key nothing can be trusted, so nothing changes.
    {
        TThSwapFiles unverifiable(ctx, program.path());
        ASSERT_TRUE(unverifiable.start_file_swap("Zerimo_Start.exe"));
        unverifiable.wait();
        EXPECT_EQ(read(program.filePath("Zerimo_Start.exe")), "launcher v1");
    }

    // From here on the swap has the publisher's public key. The marker is set to "0" so its change
    // can be checked afterwards.
    ctx.installation().launcher_publisher_key = key_file;
    ctx.settings().write("Zerimo_SwapFiles", "0");
    TThSwapFiles swap(ctx, program.path());
    // An empty file list starts no swap.
    EXPECT_FALSE(swap.start_file_swap(""));
    // The names are separated by semicolons: one signed, one forged and one the server does not
    // offer.
    ASSERT_TRUE(swap.start_file_swap("Zerimo_Start.exe;Zerimo_Start_new.exe;Zerimo_Missing.exe"));
    swap.wait();

    EXPECT_EQ(read(program.filePath("Zerimo_Start.exe")), launcher);
    EXPECT_EQ(read(program.filePath("Zerimo_Start_new.exe")), "new launcher v1") << "a forged file is never put in place";
    EXPECT_FALSE(QFile::exists(program.filePath("Zerimo_Missing.exe")));
    EXPECT_EQ(ctx.settings().read("Zerimo_SwapFiles"), "2");
    const QStringList log = ctx.diag_log().lines();
    // The log must hold one completion line for the signed file, one failure line each for the
    // forged and the absent file, and no completion line for the forged one.
    EXPECT_EQ(log.filter("Скачивания файла Zerimo_Start.exe завершено..").size(), 1);
    EXPECT_EQ(log.filter("Не скачан файл Zerimo_Start_new.exe").size(), 1);
    EXPECT_EQ(log.filter("Не скачан файл Zerimo_Missing.exe").size(), 1);
    EXPECT_EQ(log.filter("Скачивания файла Zerimo_Start_new.exe завершено").size(), 0);
    EXPECT_FALSE(QFile::exists(program.filePath("Zerimo_Start.exe.new"))) << "the staged copy became the file";
}
