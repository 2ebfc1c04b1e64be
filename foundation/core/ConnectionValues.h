#pragma once

#include "TDM_BASE.h"

#include <QStringList>

class InstallationSettings;
class WorkstationSettings;

// The database connection values as the workstation settings store keeps
// them: what the connection form starts from and what it stores once a
// connection succeeded.
namespace connection_values {

// The kinds of database a workstation can use, as stored in base_type.
QStringList base_types();

// Whether the kind needs a server (user, password, database, host, port).
bool uses_server(const QString& base_type);

// The stored values, each with its default ("root", the installation's
// default password, "zerimo", "127.0.0.1", "3306"; the kind may be empty).
TDM_BASE::ConnectionParams read(WorkstationSettings& settings, const InstallationSettings& installation);

// Stores all six values; the password goes sealed. False when the store
// refused a value.
bool store(WorkstationSettings& settings, const TDM_BASE::ConnectionParams& params);

} // namespace connection_values
