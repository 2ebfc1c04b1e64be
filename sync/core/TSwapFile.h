#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class AppContext;
class HttpTransport;

// One launcher file from the maker's file server, put beside the program
// only when its signature is the publisher's: fetched into memory, its
// detached signature ("<name>.sig", base64 Ed25519) checked against the
// publisher's public key, written as "<name>_", read back and compared by
// SHA-256, then renamed over "<name>" in one step, so that a cut at any
// moment leaves the old file or the new one, never half of one.
class TSwapFile
{
public:
    TSwapFile(AppContext& ctx, HttpTransport& transport);

    QString FFileURL;      // the file's name on the server
    QString FSavePath;     // the program folder
    QString FSaveFileName; // the local name; the URL's last segment when empty

    // False with `error` when the file is not there (status other than 200),
    // its signature does not hold, or it cannot be saved.
    bool Download(QString* error);

    // Whether `signature` (base64) is the publisher's over `data`.
    static bool signed_by_publisher(const QByteArray& data, const QByteArray& signature, const QString& public_key_pem,
                                    QString* error);

private:
    QByteArray fetch(const QString& url, QString* error);

    AppContext& ctx_;
    HttpTransport& transport_;
};

// The launcher download thread: each file of the list in turn, failures
// logged and skipped; at the end the installation is marked as fetched
// (`Zerimo_SwapFiles` = "2"), once per installation whatever came.
class TThSwapFiles
{
public:
    TThSwapFiles(AppContext& ctx, QString program_folder);
    ~TThSwapFiles();

    // Starts the download of `files` (names separated by ";") unless one is
    // running or the list is empty; whether it started.
    bool start_file_swap(const QString& files);
    bool running() const { return running_; }
    void wait();

private:
    void run(const QStringList& names);

    AppContext& ctx_;
    QString program_folder_;
    std::atomic<bool> running_ = false;
    std::thread thread_;
};
