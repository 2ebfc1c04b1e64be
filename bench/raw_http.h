#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

// The baseline's HTTP: one plain libcurl handle, its own cookies, one
// kept-alive connection, blocking form posts.
class RawHttp
{
public:
    explicit RawHttp(const QString& base_url) : base_(base_url.toUtf8()), curl_(curl_easy_init())
    {
        curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &RawHttp::collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 120000L);
    }
    ~RawHttp() { curl_easy_cleanup(curl_); }
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // Posts a form body to a path; the answer's body, empty on failure.
    const QByteArray& post(const char* path, const QByteArray& body)
    {
        answer_.clear();
        const QByteArray url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.constData());
        if (curl_easy_perform(curl_) != CURLE_OK)
            answer_.clear();
        return answer_;
    }
    bool login() { return !post("/login_ajax.php", "login=kassa1.democafe&password=demo&chk=0").isEmpty(); }

private:
    static size_t collect(char* data, size_t size, size_t count, void* answer)
    {
        static_cast<QByteArray*>(answer)->append(data, qsizetype(size * count));
        return size * count;
    }

    QByteArray base_;
    CURL* curl_;
    QByteArray answer_;
};
