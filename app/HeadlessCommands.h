#pragma once

#include <QStringList>

class AppContext;

// Commands for administrators and scripts that need no screen: checking the
// database of a workstation and reading or writing its settings store.
// Each prints what it does and returns the process exit code.
namespace headless {

// Connects as the settings say, creating the configuration store and the log
// database when missing, and prints engine, names, base_version and integrity.
int db_check(AppContext& ctx);

// config get KEY | config set KEY [VALUE]; secrets are read from standard
// input (never from the command line) and never printed.
int config(AppContext& ctx, const QStringList& args);

// Connects, logs the workplace in with its stored login and runs a whole
// synchronisation once (download, deletions, upload, cash documents,
// statistics), printing each step; 0 only when every step succeeded.
int sync(AppContext& ctx);

// "option get KEY" / "option set KEY VALUE": the configuration store of the
// local database (c_base), e.g. the kitchen options of a demo workstation.
int option(AppContext& ctx, const QStringList& args);

} // namespace headless
