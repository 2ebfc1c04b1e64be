/*
 * Runs the database queries behind the label screen: the price lists to choose from, a search for
 * goods with the price each list gives, and the barcodes of one item. All three read through the
 * base's main connection. A failed statement is reported through error, and the method returns
 * what it gathered up to that point.
 */
#include "StickerGoods.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>

QList<StickerGoods::PriceList> StickerGoods::price_lists(QString* error) const
{
    // The card entry with id 0 always comes first. The selling list is added only when
    // sell_price_id is nonzero and its name is found, so a failed lookup leaves just the card
    // entry.
    QList<PriceList> lists{{0, QStringLiteral("Карточка товара")}};
    const int sell = ctx_.workplace().sell_price_id;
    if (sell == 0)
        return lists;
    bool ok = false;
    const QVariant name = sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_prices_types WHERE id = ?"),
                                      {sell}, &ok, error);
    if (ok && name.isValid())
        lists.append({sell, name.toString()});
    return lists;
}

QList<StickerGoods::Item> StickerGoods::find(const QString& text, int price_list_id, QString* error) const
{
    QString statement = QStringLiteral("SELECT i.id, i.name, ");
    QVariantList values;
    const int menu = ctx_.workplace().menu_id;
    // The price source is chosen here. A list id keeps only the items with a live price in that
    // list, through an inner join. Otherwise a menu gives the menu price, falling back to the
    // item's own price. With neither, the item's own price is used.
    if (price_list_id != 0) {
        statement += QStringLiteral("p.price FROM s_items i JOIN r_prices_types p ON p.itemid = i.id AND p.pricetypeid = ? "
                                    "AND COALESCE(p.mark_deleted, 0) = 0 ");
        values << price_list_id;
    } else if (menu != 0) {
        statement += QStringLiteral("COALESCE(m.price, i.price) FROM s_items i LEFT JOIN t_menu_items m ON m.itemid = i.id "
                                    "AND m.menuid = ? ");
        values << menu;
    } else {
        statement += QStringLiteral("i.price FROM s_items i ");
    }
    statement += QStringLiteral("WHERE COALESCE(i.isgroup, 0) = 0 AND COALESCE(i.mark_deleted, 0) = 0 ");
    const QString search = text.trimmed();
    if (!search.isEmpty()) {
        // Names are matched in upper case: SQLite's UPPER knows Latin letters
        // only, so its stored upper-case name serves there.
        statement += QStringLiteral("AND (UPPER(COALESCE(NULLIF(i.search_item_name, ''), i.name)) LIKE ? OR i.mainShtrih = ? "
                                    "OR i.id IN (SELECT s.itemid FROM s_shtrih s WHERE s.shtrih = ?)) ");
        // Example: the input "  cola " gives the pattern %COLA% for names and the exact text cola
        // for both barcode checks. Barcodes are compared trimmed but not upper-cased.
        values << QStringLiteral("%") + search.toUpper() + QStringLiteral("%") << search << search;
    }
    // Results are sorted by name and cut at kLimit rows.
    statement += QStringLiteral("ORDER BY i.name LIMIT %1").arg(kLimit);
    QList<Item> items;
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q, statement, values, error))
        return items;
    while (q.next())
        items.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble()});
    return items;
}

QList<StickerGoods::Barcode> StickerGoods::barcodes(int item_id, QString* error) const
{
    QList<Barcode> codes;
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q, QStringLiteral("SELECT mainShtrih FROM s_items WHERE id = ?"), {item_id}, error))
        return codes;
    // The main barcode is owned by the item itself, kind items. Each extra code is owned by its
    // s_shtrih row id instead.
    if (q.next() && !q.value(0).toString().trimmed().isEmpty())
        codes.append({item_id, QStringLiteral("items"), q.value(0).toString().trimmed()});
    // A failure of the first query returns an empty list; a failure here keeps the main code
    // already found.
    if (!sql::exec(q, QStringLiteral("SELECT id, shtrih FROM s_shtrih WHERE itemid = ? ORDER BY id"), {item_id}, error))
        return codes;
    while (q.next())
        if (!q.value(1).toString().trimmed().isEmpty())
            codes.append({q.value(0).toInt(), QStringLiteral("shtrih"), q.value(1).toString().trimmed()});
    return codes;
}
