#pragma once

#include "order_structs.h"

#include <QList>
#include <QDateTime>
#include <QString>
#include <optional>

class AppContext;
class MenuCache;

// How the menu is laid out and which page is shown. The form sets the
// page size from the buttons that fit; the rest is kept by menu_sql.
struct MenuPageState
{
    int layout = 0;          // 0 buttons, 1 list
    QString search_type = QStringLiteral("Наименование"); // list layout: "Наименование", "Штрих-код", "PLU-код", "Код товара", "Артикул"
    int page_size = 24;      // buttons that fit on the menu area
    int parent_id = 0;       // the group shown
    int page = 1;
    int pages = 1;
};

// A unit an item is sold in, with its own price.
struct UnitPrice
{
    QString item_name, measure_name;
    double price = 0;
    int measure_id = 0;
};

// What a weight or count label carries.
struct LabelCode
{
    enum Kind { None, Counted, Weighed } kind = None;
    QString item_code; // without leading zeros
    double quantity = 0;
};

// Decodes a 13-character shop label: prefix_c marks counted goods (item in
// characters 3-7, pieces in 8-12), prefix_w weighed goods (prefix mode 0:
// item in 3-7, kilograms as 2+3 digits in 8-12; mode 1: item in 3-6,
// kilograms as 3+3 digits in 7-12). The check digit is not verified.
LabelCode decode_label(const QString& code, const QString& prefix_c, const QString& prefix_w, int prefix_mode);

// The menu of the sales screen, read from the menu cache: pages, the
// navigation chain, the searches, and the lookups of one item.
class MenuPages
{
public:
    MenuPages(AppContext& ctx, MenuCache& cache);

    // Fills `page` with one page of the group parent_id (or of the search).
    // On a query failure `page` is left as it was and `error` says
    // "Ошибка выполнения запроса при выборе меню! " + the engine's text.
    bool menu_sql(QList<menu_struct>& page, int parent_id, const QString& search_text, MenuPageState& state,
                  QString* error = nullptr);

    // Items (not groups) of the cache matching a scanned or typed code.
    QList<menu_struct> find_by_barcode(const QString& code, bool include_stop_listed);
    QList<menu_struct> find_by_idout(const QString& code, bool include_stop_listed);
    QList<menu_struct> find_by_plu(const QString& code, bool include_stop_listed);

    double get_item_price(int item_id, int pos_id);
    double get_remain_count(int item_id);
    // The units an item is sold in, each with its own price; empty when it has none.
    QList<UnitPrice> get_item_specifications(int item_id);

    // The navigation chain of a group: the group first, then its parents up to the root.
    QList<menu_struct> navigation_chain(int parent_id);

private:
    QList<menu_struct> read_rows(const QString& condition, const QVariantList& values, int limit, int offset, int* total,
                                 QString* error);
    QList<int> items_with_barcode(const QString& code);
    void fill_remains(QList<menu_struct>& rows);
    void refresh_time_price();
    // The condition (and its value) of a substring search through the cache's
    // index, in `column` or (empty) in the name and the article; false when
    // the index cannot answer it and the rows are to be read instead.
    bool indexed_search(const QString& column, const QString& text, QString* condition, QVariantList* values) const;

    AppContext& ctx_;
    MenuCache& cache_;
    QDateTime time_price_checked_; // the minute the time price in force was last looked up
};
