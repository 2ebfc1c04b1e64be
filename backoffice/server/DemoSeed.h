#pragma once

#include <QString>

class Accounts;
class Store;

// Logins, codes and passwords of the demo café; the README lists them too.
namespace demo {
inline constexpr const char* kAccount = "democafe";
inline constexpr const char* kWorkplaceLogin = "kassa1";  // "kassa1.democafe"
inline constexpr const char* kSecondWorkplaceLogin = "kassa2";
inline constexpr const char* kWorkplacePassword = "demo";
inline constexpr const char* kPointPassword = "0000"; // the point's guarded operations
inline constexpr int kIdap = 1;
inline constexpr int kWpid = 1;
} // namespace demo

// A small café a new user can work in at once: one account with two
// workplaces, a point with sensible settings, a menu with groups, a combo, a
// time price, a weighed item with a barcode, staff with codes and
// interfaces, two halls with tables, payment types, a discount programme, a
// billiard tariff, a few clients and a house-rule script. Employee codes are stored in the
// derived form the workstation's login pad compares, using the
// installation's salts (installation.ini in the data folder, else the
// shipped defaults).
class DemoSeed
{
public:
    DemoSeed(Store& store, Accounts& accounts) : store_(store), accounts_(accounts) {}
    bool run(QString* error);

    // The café's house rule as an account script ("BeforeOrderSave"): no
    // more than 20 of one item in an order. Stored escaped, as scripts
    // travel and are kept.
    static QString house_rule_script();

private:
    bool add_account(QString* error);
    bool add_reference_data(QString* error);

    Store& store_;
    Accounts& accounts_;
};
