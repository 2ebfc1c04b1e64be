/*
 * Maps the six database connection values to and from the workstation settings keys. Keys that are
 * not set get fixed defaults, and the password falls back to the installation's default. Also
 * lists the database kinds the connection form offers.
 */
#include "ConnectionValues.h"

#include "InstallationSettings.h"
#include "WorkstationSettings.h"

namespace connection_values {

QStringList base_types()
{
    return {QStringLiteral("mysql"), QStringLiteral("mariaDB"), QStringLiteral("sqlite")};
}

// Anything but "sqlite" counts as a server kind, including an empty or unknown base_type.
bool uses_server(const QString& base_type)
{
    return base_type != QLatin1String("sqlite");
}

TDM_BASE::ConnectionParams read(WorkstationSettings& settings, const InstallationSettings& installation)
{
    TDM_BASE::ConnectionParams p;
    p.base_type = settings.read(QStringLiteral("base_type"));
    p.user_name = settings.read(QStringLiteral("base_user_name"), QStringLiteral("root"));
    p.password = settings.read(QStringLiteral("base_user_pass"), installation.default_mysql_password);
    p.db_name = settings.read(QStringLiteral("base_name"), QStringLiteral("zerimo"));
    p.server = settings.read(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    p.port = settings.read(QStringLiteral("server_port"), QStringLiteral("3306"));
    return p;
}

// Each write call sits before `&& ok`, so every value is still written after an earlier write
// failed; the answer is false when any one of the six writes failed.
bool store(WorkstationSettings& settings, const TDM_BASE::ConnectionParams& params)
{
    bool ok = settings.write(QStringLiteral("base_type"), params.base_type);
    ok = settings.write(QStringLiteral("base_user_name"), params.user_name) && ok;
    ok = settings.write(QStringLiteral("base_user_pass"), params.password) && ok;
    ok = settings.write(QStringLiteral("base_name"), params.db_name) && ok;
    ok = settings.write(QStringLiteral("server"), params.server) && ok;
    ok = settings.write(QStringLiteral("server_port"), params.port) && ok;
    return ok;
}

} // namespace connection_values
