/*
 * Downloads launcher files from the file server and puts each beside the program only after its
 * detached signature verifies against the publisher key. TSwapFile::Download builds the address
 * with file_server, fetches the body and its signature, checks them with signed_by_publisher, then
 * writes, re-reads and renames the file into place. TThSwapFiles runs one Download per listed name
 * on its own thread and, when the list is done, records completion in the settings.
 */
#include "TSwapFile.h"

#include "AppContext.h"
#include "HttpTransport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>

namespace {

// Picks the base address: launcher_file_server when set; otherwise develop_url if it starts with
// "http", else backoffice_url. Trailing slashes are stripped, so a base "B//" yields
// "B/front/new_local_exe/" with no doubled slash.
QString file_server(AppContext& ctx)
{
    const QString configured = ctx.installation().launcher_file_server;
    QString base = configured.isEmpty() ? ctx.installation().backoffice_url : configured;
    if (const QString develop = ctx.settings().read(QStringLiteral("develop_url")); configured.isEmpty()
        && develop.startsWith(QLatin1String("http")))
        base = develop;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/front/new_local_exe/");
}

} // namespace

TSwapFile::TSwapFile(AppContext& ctx, HttpTransport& transport) : ctx_(ctx), transport_(transport) {}

// Any status other than 200 gives an empty array and an error of the url plus the transport's
// error, or "HTTP <status>" when the transport gave none. Cookies are off and the wait is 30
// seconds.
QByteArray TSwapFile::fetch(const QString& url, QString* error)
{
    HttpRequest request;
    request.url = url;
    request.use_cookies = false;
    request.timeout_ms = 30000;
    request.ca_file = ctx_.installation().tls_ca_file;
    const HttpResult result = transport_.perform(request);
    if (result.status != 200) {
        *error = url + QStringLiteral(": ") + (result.error.isEmpty() ? QStringLiteral("HTTP %1").arg(result.status) : result.error);
        return {};
    }
    return result.bytes;
}

bool TSwapFile::signed_by_publisher(const QByteArray& data, const QByteArray& signature, const QString& public_key_pem,
                                    QString* error)
{
    QFile key_file(public_key_pem);
    if (public_key_pem.isEmpty() || !key_file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("нет ключа издателя для проверки подписи");
        return false;
    }
    const QByteArray pem = key_file.readAll();
    // The key is parsed from an in-memory copy of the PEM text; the BIO is freed right after,
    // since only the parsed key is used further on.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    const QByteArray raw = QByteArray::fromBase64(signature.trimmed());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // No digest is named, and the whole data is verified in one EVP_DigestVerify call; a null key
    // or context, or any step not returning 1, leaves ok false.
    const bool ok = key && md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(raw.constData()), size_t(raw.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    if (!ok)
        *error = key ? QStringLiteral("подпись файла не принадлежит издателю") : QStringLiteral("ключ издателя не читается");
    return ok;
}

bool TSwapFile::Download(QString* error)
{
    if (FFileURL.isEmpty()) {
        *error = QStringLiteral("пустой адрес файла");
        return false;
    }
    const QString url = file_server(ctx_) + FFileURL;
    // Without FSaveFileName the local name is the URL's last segment, so "dir/app.exe" gives
    // "app.exe".
    const QString name = FSaveFileName.isEmpty() ? FFileURL.section(QLatin1Char('/'), -1) : FSaveFileName;
    const QByteArray body = fetch(url, error);
    if (body.isEmpty())
        return false;
    // The signature lives at the same address plus ".sig"; an empty reply there counts as failure,
    // so an unsigned file is never written.
    const QByteArray signature = fetch(url + QStringLiteral(".sig"), error);
    if (signature.isEmpty() || !signed_by_publisher(body, signature, ctx_.installation().launcher_publisher_key, error))
        return false;

    const QDir folder(FSavePath);
    const QString downloaded = folder.filePath(name + QLatin1Char('_'));
    QFile::remove(downloaded);
    QFile out(downloaded);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.flush()) {
        *error = downloaded + QStringLiteral(": ") + out.errorString();
        return false;
    }
    out.close();
    // What lies on the disk is what was verified.
    QFile back(downloaded);
    if (!back.open(QIODevice::ReadOnly)
        || QCryptographicHash::hash(back.readAll(), QCryptographicHash::Sha256)
            != QCryptographicHash::hash(body, QCryptographicHash::Sha256)) {
        *error = downloaded + QStringLiteral(": контрольная сумма не совпадает");
        return false;
    }
    back.close();
    // A copy beside the target, then one rename over it.
    const QString staged = folder.filePath(name + QStringLiteral(".new"));
    QFile::remove(staged);
    std::error_code failure;
    // Copying keeps the verified "_" file, and only the staged copy is consumed by the rename.
    if (!QFile::copy(downloaded, staged)) {
        *error = staged + QStringLiteral(": не удалось записать");
        return false;
    }
    // encodeName gives the platform's local file-name encoding for std::filesystem; rename
    // replaces an existing target. On failure only the staged copy is removed.
    std::filesystem::rename(QFile::encodeName(staged).toStdString(), QFile::encodeName(folder.filePath(name)).toStdString(),
                            failure);
    if (failure) {
        QFile::remove(staged);
        *error = folder.filePath(name) + QStringLiteral(": ") + QString::fromStdString(failure.message());
        return false;
    }
    return true;
}

TThSwapFiles::TThSwapFiles(AppContext& ctx, QString program_folder) : ctx_(ctx), program_folder_(std::move(program_folder)) {}

// Joining here keeps the thread, which captures this, from outliving the object.
TThSwapFiles::~TThSwapFiles() { wait(); }

void TThSwapFiles::wait()
{
    if (thread_.joinable())
        thread_.join();
}

bool TThSwapFiles::start_file_swap(const QString& files)
{
    const QStringList names = files.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (running_ || names.isEmpty())
        return false;
    // Assigning to a still-joinable std::thread would call std::terminate, so the finished thread
    // is joined first.
    wait(); // the previous, finished thread
    running_ = true;
    thread_ = std::thread([this, names] { run(names); });
    return true;
}

void TThSwapFiles::run(const QStringList& names)
{
    ctx_.diag(QStringLiteral("Запуск скачивания файлов.."));
    // The thread has a transport of its own, and one TSwapFile is reused for every name.
    HttpTransport transport;
    TSwapFile file(ctx_, transport);
    file.FSavePath = program_folder_;
    for (const QString& name : names) {
        file.FFileURL = name;
        // Cleared each time so that every file takes its name from its own URL.
        file.FSaveFileName.clear();
        QString error;
        if (file.Download(&error))
            ctx_.diag(QStringLiteral("Скачивания файла ") + name + QStringLiteral(" завершено.."));
        else
            ctx_.diag(QStringLiteral("Ошибка: Не скачан файл ") + name + QStringLiteral(" (") + error + ')');
    }
    ctx_.diag(QStringLiteral("Скачивания файлов завершено.."));
    // Written whether or not any file failed; running_ drops only after this, so running() stays
    // true until the mark is stored.
    ctx_.settings().write(QStringLiteral("Zerimo_SwapFiles"), QStringLiteral("2"));
    running_ = false;
}
