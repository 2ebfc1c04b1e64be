/*
 * Keeps per-barcode scan counts in r_items_quantity and reports them against the goods catalogue.
 * scan and change first resolve the barcode through find_item. They then adjust the barcode's row
 * in one UPDATE, or INSERT a row when none exists yet. They finish with read_total, which fills
 * the count from the server after the change.
 */
#include "ItemCounting.h"

#include "sql_util.h"

#include <QSqlQuery>

bool ItemCounting::find_item(const QString& barcode, Counted* counted, QString* error)
{
    *counted = Counted{};
    counted->barcode = barcode;
    QSqlQuery q(db_);
    // A barcode is looked up both as an item's main code and among its extra codes. Only the first
    // row returned is used. No row at all leaves item_id at 0 with the barcode as the name.
    if (!sql::exec(q,
                   QStringLiteral("SELECT i.id, i.name FROM s_items i WHERE i.mainShtrih = ? UNION ALL "
                                  "SELECT i.id, i.name FROM s_shtrih s JOIN s_items i ON i.id = s.itemid WHERE s.shtrih = ?"),
                   {barcode, barcode}, error))
        return false;
    if (q.next()) {
        counted->item_id = q.value(0).toInt();
        counted->name = q.value(1).toString().trimmed().isEmpty() ? QStringLiteral("Товар не найден") : q.value(1).toString();
    } else {
        counted->name = barcode;
    }
    return true;
}

bool ItemCounting::read_total(Counted* counted, QString* error)
{
    bool ok = false;
    // A known item sums the rows of all its barcodes, while an unknown barcode sums only its own
    // rows stored with itemid 0. A SUM over no rows is null and reads as 0.
    const QVariant total =
        counted->item_id != 0
            ? sql::scalar(db_, QStringLiteral("SELECT SUM(quantity) FROM r_items_quantity WHERE itemid = ?"), {counted->item_id},
                          &ok, error)
            : sql::scalar(db_, QStringLiteral("SELECT SUM(quantity) FROM r_items_quantity WHERE barcode = ? AND itemid = 0"),
                          {counted->barcode}, &ok, error);
    counted->quantity = total.toInt();
    return ok;
}

bool ItemCounting::scan(const QString& barcode, Counted* counted, QString* error)
{
    const QString code = barcode.trimmed();
    if (code.isEmpty()) {
        if (error)
            *error = QStringLiteral("Введите штрихкод товара");
        return false;
    }
    if (!find_item(code, counted, error))
        return false;
    QSqlQuery q(db_);
    // The increment comes first so the addition happens inside the statement itself. Only a
    // barcode without a row yet gets a new one, starting at 1.
    if (!sql::exec(q, QStringLiteral("UPDATE r_items_quantity SET quantity = quantity + 1 WHERE barcode = ?"), {code}, error))
        return false;
    if (q.numRowsAffected() == 0
        && !sql::exec(q, QStringLiteral("INSERT INTO r_items_quantity (itemid, barcode, quantity) VALUES (?, ?, 1)"),
                      {counted->item_id, code}, error))
        return false;
    return read_total(counted, error);
}

bool ItemCounting::change(const QString& barcode, int delta, Counted* counted, QString* error)
{
    const QString code = barcode.trimmed();
    if (!find_item(code, counted, error))
        return false;
    QSqlQuery q(db_);
    // Any delta not above 0 takes one away, and the quantity > 0 condition keeps a count at 0 from
    // going lower. A minus on a barcode with no row changes nothing and inserts nothing.
    const bool changed =
        delta > 0 ? sql::exec(q, QStringLiteral("UPDATE r_items_quantity SET quantity = quantity + 1 WHERE barcode = ?"), {code},
                              error)
                  : sql::exec(q,
                              QStringLiteral("UPDATE r_items_quantity SET quantity = quantity - 1 WHERE barcode = ? AND "
                                             "quantity > 0"),
                              {code}, error);
    if (!changed)
        return false;
    if (delta > 0 && q.numRowsAffected() == 0
        && !sql::exec(q, QStringLiteral("INSERT INTO r_items_quantity (itemid, barcode, quantity) VALUES (?, ?, 1)"),
                      {counted->item_id, code}, error))
        return false;
    return read_total(counted, error);
}
