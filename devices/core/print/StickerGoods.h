#pragma once

#include <QList>
#include <QString>

class AppContext;

// What the label screen lists: goods to find and the barcodes of one item.
class StickerGoods
{
public:
    struct Item
    {
        int id = 0;
        QString name;
        double price = 0;
    };
    struct Barcode
    {
        int owner_id = 0;   // the item (kind "items") or the extra barcode row (kind "shtrih")
        QString owner_kind; // "items" or "shtrih"
        QString code;
    };
    struct PriceList
    {
        int id = 0; // 0: the item's own price, or the menu's
        QString name;
    };

    explicit StickerGoods(AppContext& ctx) : ctx_(ctx) {}

    // "Карточка товара" and the point's selling price list, when it has one.
    QList<PriceList> price_lists(QString* error) const;
    // At most 50 items (no groups, none deleted) by name whose name contains
    // `text` or whose barcode is `text`; with a price list only the items
    // priced in it.
    QList<Item> find(const QString& text, int price_list_id, QString* error) const;
    // The main barcode first, then the extra ones; empty codes are left out.
    QList<Barcode> barcodes(int item_id, QString* error) const;

    static constexpr int kLimit = 50;

private:
    AppContext& ctx_;
};
