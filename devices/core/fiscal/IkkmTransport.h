#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <utility>

class AppContext;
class HttpTransport;

// What came back from the iKKM device for one request.
struct IkkmAnswer
{
    QString text;           // the body; also an error status's body (the device explains there)
    bool delivered = false; // false: no answer at all (refused, timed out, connection lost)
};

// Form-encoded POSTs to "http://" + address + path, as the iKKM device takes
// them. Every answer goes to the diagnostic log, except the one that carries
// the device's new web-api key.
class IkkmTransport
{
public:
    using Fields = QList<std::pair<QString, QString>>;

    virtual ~IkkmTransport() = default;
    virtual IkkmAnswer post(const QString& address, const QString& path, const Fields& fields, int timeout_ms) = 0;
};

// The transport over the program's HTTP client (libcurl).
class HttpIkkmTransport : public IkkmTransport
{
public:
    explicit HttpIkkmTransport(AppContext& ctx);
    ~HttpIkkmTransport() override;

    IkkmAnswer post(const QString& address, const QString& path, const Fields& fields, int timeout_ms) override;

private:
    AppContext& ctx_;
    std::unique_ptr<HttpTransport> http_;
};
