#pragma once

#include <QString>

class Store;
struct WorkplaceIdentity;

// The version this server reports in the account check.
inline constexpr const char* kServerVersion = "1.0.0";

// The one ";"-separated line of the account check for a logged-in workplace:
// status, ids, the back office's clock, names, payment types, partner data,
// plug-in flags and the account's module flags, in the order the workstation
// reads them.
QString account_check_line(Store& store, const WorkplaceIdentity& who);
