/*
 * Runs the development back office on cpp-httplib. The constructor wires the store, the accounts
 * and the endpoint groups into one Router. start loads the schema, opens the store, seeds it when
 * asked, binds, and then runs the listen loop on thread_. Every request goes through dispatch,
 * which builds a Call from the query, the form body and the session cookie. /__admin/ paths are
 * answered only for loopback callers and are neither logged nor faulted. Other paths are logged
 * and may take a fault from FaultTable, which acts either before the handler (delay, 500,
 * redirect, garbage, refuse) or on its answer (slow, truncate, the spoiling kinds).
 */
#include "BackOfficeServer.h"

#include "ConnectionCloser.h"
#include "DemoSeed.h"
#include "HostileAnswers.h"
#include "LargeSeed.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <memory>
#include <csignal>

namespace {

// Enough threads that a delayed answer on one path does not hold up the others.
constexpr size_t kWorkerThreads = 24;
// The check below is "<=", so a body of exactly 64 MiB is still read; one byte more stops the
// read.
constexpr size_t kLargestBody = 64 * 1024 * 1024; // what one request may carry

bool is_loopback(const std::string& address)
{
    // rfind with position 0 is a prefix test. This accepts IPv4 127.x, IPv6 ::1 and IPv4-mapped
    // ::ffff:127.x.
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// Returns the value of the first cookie named kSessionCookie, or an empty string when there is
// none. For example, "a=1; <name>=abc" gives "abc".
QString session_cookie_value(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Cookie");
    const QString name = QLatin1String(kSessionCookie) + QLatin1Char('=');
    for (const QString& part : QString::fromStdString(header).split(QLatin1Char(';'))) {
        const QString cookie = part.trimmed();
        if (cookie.startsWith(name))
            return cookie.mid(name.size());
    }
    return {};
}

// Query fields come first, and body fields are appended after them. The body is parsed only when
// it is form-encoded or has no Content-Type, so a JSON body adds no fields.
FormFields request_fields(const httplib::Request& request)
{
    FormFields fields;
    const size_t query = request.target.find('?');
    if (query != std::string::npos)
        fields = parse_form_fields(std::string_view(request.target).substr(query + 1));
    const std::string type = request.get_header_value("Content-Type");
    if (!request.body.empty() && (type.empty() || type.find("x-www-form-urlencoded") != std::string::npos))
        fields += parse_form_fields(request.body);
    return fields;
}

// Bytes that are no answer of the protocol: binary noise, broken UTF-8, the
// protocol's separators in the wrong places. Seeded by the path so that a
// test sees the same garbage every time.
QByteArray garbage_for(const QString& path)
{
    // The seed is the path's hash, so the 240 random bytes follow from the path alone.
    QRandomGenerator random(uint(qHash(path)));
    static constexpr char kHead[] = "\xff\xfe<html>\x00;*;\r\n"; // a NUL inside: its length is counted, not searched
    // sizeof counts the terminating NUL, and the "- 1" drops only that one; the embedded NUL stays
    // in the head.
    QByteArray bytes(kHead, sizeof kHead - 1);
    for (int i = 0; i < 240; ++i)
        bytes.append(char(random.bounded(256)));
    return bytes;
}

} // namespace

// Members are built in the header's order: schema_ and store_ come before the endpoint groups that
// keep references to them. The routes exist as soon as the constructor returns, before start.
BackOfficeServer::BackOfficeServer(ServerConfig config)
    : config_(std::move(config))
    , store_(config_.data_dir)
    , accounts_(store_)
    , session_endpoints_(store_, accounts_)
    , structure_endpoints_(schema_)
    , admin_endpoints_(faults_, log_)
    , reference_endpoints_(store_)
    , data_admin_endpoints_(store_)
    , upload_endpoints_(store_)
    , client_money_endpoints_(store_)
    , report_endpoints_(store_)
{
    build_routes();
}

BackOfficeServer::~BackOfficeServer()
{
    // stop must come first: join alone would block on a listen loop that never ends.
    stop();
    wait();
}

void BackOfficeServer::build_routes()
{
    session_endpoints_.add_to(router_);
    structure_endpoints_.add_to(router_);
    admin_endpoints_.add_to(router_);
    reference_endpoints_.add_to(router_);
    data_admin_endpoints_.add_to(router_);
    upload_endpoints_.add_to(router_);
    client_money_endpoints_.add_to(router_);
    report_endpoints_.add_to(router_);
}

bool BackOfficeServer::seed(const QString& kind, QString* error)
{
    // Any existing account skips seeding and returns true, whatever kind was asked, even an
    // unknown one.
    if (accounts_.has_accounts())
        return true; // a seeded store keeps what was done in it
    if (kind == QLatin1String("demo"))
        return DemoSeed(store_, accounts_).run(error);
    if (kind == QLatin1String("large"))
        return LargeSeed(store_, accounts_).run(error);
    if (kind == QLatin1String("huge"))
        return LargeSeed(store_, accounts_, LargeSeed::kHuge).run(error);
    *error = QStringLiteral("unknown seed \"%1\" (expected demo, large or huge)").arg(kind);
    return false;
}

bool BackOfficeServer::start(QString* error)
{
    // A client that hangs up must not kill the server through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // The schema must be loaded before the store opens, because the store is opened against it.
    if (!schema_.load(config_.schema_dir.isEmpty() ? schema_dir() : config_.schema_dir, error)
        || !store_.open(schema_, error))
        return false;
    if (!config_.seed.isEmpty() && !seed(config_.seed, error))
        return false;

    // Setting only one of cert and key still picks SSLServer. The missing file then makes
    // is_valid() false, and start fails.
    if (!config_.tls_cert.isEmpty() || !config_.tls_key.isEmpty())
        http_ = std::make_unique<httplib::SSLServer>(config_.tls_cert.toLocal8Bit().constData(),
                                                     config_.tls_key.toLocal8Bit().constData());
    else
        http_ = std::make_unique<httplib::Server>();
    if (!http_->is_valid()) {
        *error = QStringLiteral("the TLS certificate or key could not be loaded");
        return false;
    }
    // Replaces the library's default pool, so up to 24 requests are handled at once.
    http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Headers and body go out in separate writes: without this every answer
    // on a kept-alive connection waits ~40 ms for the client's delayed ACK.
    http_->set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // The maker's file server: the launcher files and their signatures, as
    // laid into <data>/new_local_exe (static files; no path leaves it).
    const QString files = QDir(config_.data_dir).filePath(QStringLiteral("new_local_exe"));
    // mkpath creates the directory, so a fresh data dir still gets its mount point.
    if (!QDir().mkpath(files) || !http_->set_mount_point("/front/new_local_exe", QFile::encodeName(files).toStdString())) {
        *error = QStringLiteral("cannot serve the files of ") + files;
        return false;
    }
    http_->Get(".*", handler);
    // Bodies are read here, not by the library: it refuses form bodies over
    // 8 KB with "413 Payload Too Large", and a workstation's upload of a
    // long receipt or a hundred journal lines is larger.
    http_->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& read_content) {
        std::string body;
        // Returning false from the callback stops the read once the body passes kLargestBody, and
        // read_content then reports false.
        const bool whole = read_content([&body](const char* data, size_t length) {
            body.append(data, length);
            return body.size() <= kLargestBody;
        });
        if (!whole) {
            write(Answer::error(413, QStringLiteral("request body too large")), response);
            return;
        }
        // The request is const, and dispatch reads its fields from the body, so the body goes into
        // a copy.
        httplib::Request with_body = request;
        with_body.body = std::move(body);
        dispatch(with_body, response);
    });
    // Any exception thrown while answering becomes a bare 500 "error"; the exception itself is not
    // sent.
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("error", "text/plain; charset=utf-8");
    });

    const std::string host = config_.host.toStdString();
    // Port 0 takes whatever port the system gives. For a fixed port, a failed bind stores -1, so
    // the single check below covers both cases.
    if (config_.port == 0)
        port_ = http_->bind_to_any_port(host);
    else
        port_ = http_->bind_to_port(host, config_.port) ? config_.port : -1;
    if (port_ <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(config_.host).arg(config_.port);
        return false;
    }
    // listen_after_bind blocks on thread_ until stop(). The loop below waits up to 500 × 10 ms = 5
    // s and returns true even if the server never reports that it is running.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() is only heard once the loop runs: wait for it, so that a quick stop is never lost.
    for (int i = 0; i < 500 && !http_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

void BackOfficeServer::stop()
{
    if (http_)
        http_->stop();
}

void BackOfficeServer::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void BackOfficeServer::write(const Answer& answer, httplib::Response& response)
{
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name.toStdString(), value.toStdString());
    response.set_content(answer.body.toStdString(), answer.content_type.toStdString());
}

// Returns true when the fault has produced the whole response, or false when the route must still
// answer. Delay sleeps on the worker thread; the pool's other threads keep serving.
bool BackOfficeServer::apply_fault(const Fault& fault, const httplib::Request& request, httplib::Response& response)
{
    switch (fault.kind) {
    case FaultKind::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
        return false; // then answer as usual
    case FaultKind::Status500:
        write(Answer::error(500, QStringLiteral("<html><body><h1>500 Internal Server Error</h1></body></html>")), response);
        return true;
    case FaultKind::Redirect302:
        write(Answer::redirect(QString::fromLatin1(kLoginPage)), response);
        return true;
    case FaultKind::Garbage: {
        Answer answer;
        answer.content_type = "application/octet-stream";
        answer.body = garbage_for(QString::fromStdString(request.path));
        write(answer, response);
        return true;
    }
    case FaultKind::Refuse:
        // The connection is closed and the response is left unfilled.
        close_client_connection(request.local_port, request.remote_addr, request.remote_port);
        return true;
    case FaultKind::Slow:
    case FaultKind::Truncate:
    case FaultKind::MalformedJson:
    case FaultKind::WrongTypes:
    case FaultKind::HugeValues:
    case FaultKind::UnknownNames:
    case FaultKind::SqlNames:
    case FaultKind::DuplicateMarkers:
    case FaultKind::MissingMarkers:
        return false; // answered as usual, then sent slowly, cut or spoiled (answer_with)
    }
    return false;
}

// The spoiling kinds go to the matching hostile:: function; every other kind returns nothing, so
// answer_with keeps the body.
std::optional<QByteArray> BackOfficeServer::spoiled(FaultKind kind, const QByteArray& body)
{
    switch (kind) {
    case FaultKind::MalformedJson:
        return hostile::malformed_json(body);
    case FaultKind::WrongTypes:
        return hostile::wrong_types(body);
    case FaultKind::HugeValues:
        return hostile::huge_values(body);
    case FaultKind::UnknownNames:
        return hostile::unknown_names(body);
    case FaultKind::SqlNames:
        return hostile::sql_names(body);
    case FaultKind::DuplicateMarkers:
        return hostile::duplicate_markers(body);
    case FaultKind::MissingMarkers:
        return hostile::missing_markers(body);
    default:
        return std::nullopt;
    }
}

// The body is split into 100 pieces, rounded up. Each provider call sleeps total_ms/100 and writes
// at most one piece. Example: a 250-byte body with ms=2000 gives 3-byte pieces, 84 calls and 20 ms
// per call. With total_ms under 100, the integer division gives no pause at all.
void BackOfficeServer::write_slowly(const Answer& answer, int total_ms, httplib::Response& response)
{
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name.toStdString(), value.toStdString());
    constexpr size_t kPieces = 100;
    // The shared_ptr keeps the body alive for the provider, which runs after this function
    // returns.
    auto body = std::make_shared<std::string>(answer.body.toStdString());
    const size_t piece = std::max<size_t>(1, (body->size() + kPieces - 1) / kPieces);
    const auto pause = std::chrono::milliseconds(total_ms / int(kPieces));
    response.set_content_provider(body->size(), answer.content_type.toStdString(),
                                  [body, piece, pause](size_t offset, size_t length, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(pause);
                                      return sink.write(body->data() + offset, std::min(length, piece));
                                  });
}

void BackOfficeServer::dispatch(const httplib::Request& request, httplib::Response& response)
{
    Call call;
    call.method = QString::fromStdString(request.method);
    call.path = QString::fromStdString(request.path);
    call.fields = request_fields(request);
    call.session_token = session_cookie_value(request);
    const Route* route = router_.find(call.path);

    // Admin paths are checked before logging and fault lookup, so admin calls are never logged or
    // faulted.
    if (call.path.startsWith(QLatin1String("/__admin/"))) {
        // A remote caller gets 403 even for an admin path that does not exist.
        if (!is_loopback(request.remote_addr))
            write(Answer::error(403, QStringLiteral("admin only from this machine")), response);
        else if (!route || route->access != Access::Admin)
            write(Answer::error(404, QStringLiteral("no such admin endpoint")), response);
        else
            write(route->handler(call), response);
        return;
    }

    log_.add({call.method, call.path, call.fields});
    const std::optional<Fault> fault = faults_.take(call.path);
    // A late answer counts when it starts being late: a client that gave up
    // has gone on long before the answer is written.
    if (fault && (fault->kind == FaultKind::Slow || fault->kind == FaultKind::Delay))
        faults_.record_served(call.path, fault->kind);
    if (fault && apply_fault(*fault, request, response)) {
        // A fault that wrote the whole response is recorded and ends the request.
        faults_.record_served(call.path, fault->kind);
        return;
    }
    // Applies the faults that act on the handler's answer. A fault is recorded only if the body
    // actually changed, so truncating a 10-byte body at bytes=50 is not counted as served.
    const auto answer_with = [&](const Answer& answer) {
        if (!fault) {
            write(answer, response);
            return;
        }
        Answer changed = answer;
        if (fault->kind == FaultKind::Truncate) {
            changed.body.truncate(fault->bytes);
        } else if (const std::optional<QByteArray> body = spoiled(fault->kind, answer.body)) {
            changed.body = *body;
        }
        if (fault->kind != FaultKind::Slow && fault->kind != FaultKind::Delay && changed.body != answer.body)
            faults_.record_served(call.path, fault->kind);
        if (fault->kind == FaultKind::Slow)
            write_slowly(changed, fault->delay_ms, response);
        else
            write(changed, response);
    };
    // This 404 is written directly and not through answer_with. A truncate or spoiling fault taken
    // for an unknown path is therefore consumed without changing this answer.
    if (!route || route->access == Access::Admin) {
        write(Answer::error(404, QStringLiteral("not found")), response);
        return;
    }
    // Only Session routes fill call.who; other routes get no identity. The login redirect goes
    // through answer_with, so faults can change it too.
    if (route->access == Access::Session) {
        call.who = accounts_.session(call.session_token);
        if (!call.who) { // what a logged-out visitor of the back office gets
            answer_with(Answer::redirect(QString::fromLatin1(kLoginPage)));
            return;
        }
    }
    answer_with(route->handler(call));
}
