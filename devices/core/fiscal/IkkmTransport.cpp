/*
 * Sends one form-encoded POST per call to the iKKM device through HttpTransport, with no cookies
 * and no kept-alive connection, and reduces the HTTP result to an IkkmAnswer. Each call writes the
 * URL and either the answer or the transport error to the diagnostic log.
 */
#include "IkkmTransport.h"

#include "AppContext.h"
#include "HttpTransport.h"

HttpIkkmTransport::HttpIkkmTransport(AppContext& ctx) : ctx_(ctx), http_(std::make_unique<HttpTransport>()) {}

HttpIkkmTransport::~HttpIkkmTransport() = default;

IkkmAnswer HttpIkkmTransport::post(const QString& address, const QString& path, const Fields& fields, int timeout_ms)
{
    HttpRequest r;
    r.url = QStringLiteral("http://") + address + path;
    r.post = true;
    r.body = HttpTransport::encode_form(fields);
    r.timeout_ms = timeout_ms;
    r.use_cookies = false;
    r.keep_alive = false;
    const HttpResult result = http_->perform(r);
    IkkmAnswer answer;
    // An answer counts as delivered only with no transport error and a real status. The body is
    // kept on success and also on a 4xx or 5xx status.
    answer.delivered = !result.transport_error && result.status > 0;
    if (answer.delivered && (result.ok || result.status >= 400))
        answer.text = result.body.trimmed();
    // A successful receipt answers the device's next key: a secret.
    QString logged = answer.text;
    bool positive = false;
    // Only a positive integer from "/api" is masked. The returned answer still carries it, and
    // "/apicheck" answers are logged as they are.
    if (path == QLatin1String("/api") && logged.toLongLong(&positive) > 0 && positive)
        logged = QStringLiteral("*** (новый ключ)");
    ctx_.diag(QStringLiteral("iKKM: ") + r.url + QStringLiteral("\r\n")
              + (answer.delivered ? logged : QStringLiteral("нет ответа: ") + result.error));
    return answer;
}
