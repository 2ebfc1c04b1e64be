#pragma once

#include <QString>

class Accounts;
class Store;

// The demo café grown to benchmark size: 50 000 more items in 50 groups
// (all on the point's menu, each with a barcode), 10 000 clients (every
// tenth with a deposit) and a year of past shifts and receipts, as if
// uploaded by an earlier workstation (wpid 0), so that returns and reports
// have history. Written in one transaction with prepared statements.
class LargeSeed
{
public:
    static constexpr int kItems = 50000;
    static constexpr int kGroups = 50;
    static constexpr int kClients = 10000;
    static constexpr int kDays = 365;
    static constexpr int kReceiptsPerDay = 40;
    static constexpr int kFirstItemId = 10001;   // groups first, then items
    static constexpr int kFirstClientId = 1001;

    LargeSeed(Store& store, Accounts& accounts) : store_(store), accounts_(accounts) {}
    bool run(QString* error);

private:
    bool add_items(const QString& marker, QString* error);
    bool add_clients(const QString& marker, QString* error);
    bool add_history(QString* error);

    Store& store_;
    Accounts& accounts_;
};
