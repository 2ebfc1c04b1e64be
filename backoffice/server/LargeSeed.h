#pragma once

#include <QString>

class Accounts;
class Store;

// The demo café grown to benchmark size: more items in groups (all on the
// point's menu, each with a barcode), clients (every tenth with a deposit)
// and a year of past shifts and receipts, as if uploaded by an earlier
// workstation (wpid 0), so that returns and reports have history. Written in
// one transaction with prepared statements. Two sizes: the large café
// (50 000 items in 50 groups, 10 000 clients) and the hypermarket catalogue
// (500 000 items in 500 groups, 20 000 clients).
class LargeSeed
{
public:
    struct Size
    {
        int items;
        int groups;
        int clients;
    };
    static constexpr Size kLarge{50000, 50, 10000};
    static constexpr Size kHuge{500000, 500, 20000};
    static constexpr int kDays = 365;
    static constexpr int kReceiptsPerDay = 40;
    static constexpr int kFirstItemId = 10001;   // groups first, then items
    static constexpr int kFirstClientId = 1001;

    LargeSeed(Store& store, Accounts& accounts, Size size = kLarge) : store_(store), accounts_(accounts), size_(size) {}
    bool run(QString* error);

private:
    bool add_items(const QString& marker, QString* error);
    bool add_clients(const QString& marker, QString* error);
    bool add_history(QString* error);

    Store& store_;
    Accounts& accounts_;
    Size size_;
};
