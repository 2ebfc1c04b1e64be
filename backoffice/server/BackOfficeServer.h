#pragma once

#include "Accounts.h"
#include "AdminEndpoints.h"
#include "ClientMoneyEndpoints.h"
#include "FaultTable.h"
#include "Http.h"
#include "ReferenceEndpoints.h"
#include "ReportEndpoints.h"
#include "RequestLog.h"
#include "SchemaSource.h"
#include "SessionEndpoints.h"
#include "Store.h"
#include "StructureEndpoints.h"
#include "UploadEndpoints.h"

#include <QString>

#include <memory>
#include <optional>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct ServerConfig
{
    QString host = QStringLiteral("127.0.0.1"); // loopback unless asked otherwise
    int port = 0;                                // 0 = any free port
    QString data_dir;
    QString seed;                                // "", "demo" or "large"
    QString tls_cert, tls_key;                   // both set = HTTPS
    QString schema_dir;                          // empty = the source tree's schema
};

// The development back office: a real HTTP(S) server on its own thread that
// answers the workstation's protocol from its store, logs every request and
// misbehaves on request.
class BackOfficeServer
{
public:
    explicit BackOfficeServer(ServerConfig config);
    ~BackOfficeServer();

    // Opens the store, seeds it when asked, binds and starts serving.
    bool start(QString* error);
    // Stores the demo or large data set unless the store already has an account.
    bool seed(const QString& kind, QString* error);
    int port() const { return port_; }
    void stop();
    void wait();

    Store& store() { return store_; }
    Accounts& accounts() { return accounts_; }
    FaultTable& faults() { return faults_; }
    RequestLog& requests() { return log_; }

private:
    void build_routes();
    void dispatch(const httplib::Request& request, httplib::Response& response);
    bool apply_fault(const Fault& fault, const httplib::Request& request, httplib::Response& response);
    // The answer's body as a spoiling fault sends it; nothing for the other kinds.
    static std::optional<QByteArray> spoiled(FaultKind kind, const QByteArray& body);
    static void write(const Answer& answer, httplib::Response& response);
    static void write_slowly(const Answer& answer, int total_ms, httplib::Response& response);

    ServerConfig config_;
    SchemaSource schema_;
    Store store_;
    Accounts accounts_;
    FaultTable faults_;
    RequestLog log_;
    SessionEndpoints session_endpoints_;
    StructureEndpoints structure_endpoints_;
    AdminEndpoints admin_endpoints_;
    ReferenceEndpoints reference_endpoints_;
    DataAdminEndpoints data_admin_endpoints_;
    UploadEndpoints upload_endpoints_;
    ClientMoneyEndpoints client_money_endpoints_;
    ReportEndpoints report_endpoints_;
    Router router_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
};
