#pragma once

#include <QSqlDatabase>
#include <QString>

// Goods counted by scanning: each scan adds one to the barcode's count.
// Counts change in one statement on the server, so workstations counting
// the same goods at once never lose a scan.
class ItemCounting
{
public:
    struct Counted
    {
        int item_id = 0;  // 0 for a barcode of no item
        QString name;     // the item's name, "Товар не найден" when it has none, or the barcode itself
        QString barcode;
        int quantity = 0; // counted so far: for an item all its barcodes, else this barcode
    };

    explicit ItemCounting(QSqlDatabase db) : db_(std::move(db)) {}

    // A scan: the barcode's count goes up by one.
    bool scan(const QString& barcode, Counted* counted, QString* error);
    // "+" (delta 1) or "-" (delta -1) on a shown barcode; never below 0.
    bool change(const QString& barcode, int delta, Counted* counted, QString* error);

private:
    bool find_item(const QString& barcode, Counted* counted, QString* error);
    bool read_total(Counted* counted, QString* error);

    QSqlDatabase db_;
};
