#pragma once

#include <QList>
#include <QString>

class AppContext;
class MenuCache;

// One button of the stop list screen's catalogue.
struct StopListEntry
{
    int pos_id = 0;   // t_menu_items.id with a menu, the item id without; 0 for "Все"
    int item_id = 0;
    int isgroup = 0;
    QString name;
    double price = 0;
    int division_id = 0;
    int weight = 0;
    int complex = 0;
    int certificate = 0, certificate_id = 0;
};

// One stopped item as the list shows it.
struct StoppedItem
{
    int id = 0; // d_stop_list.id
    int item_id = 0;
    QString name;
};

// Items temporarily not for sale (d_stop_list): the catalogue to choose
// them from, adding and removing with their journal lines, and the change
// mark that makes every menu cache rebuild. UI thread, main connection.
class StopList
{
public:
    StopList(AppContext& ctx, MenuCache& cache);

    bool is_in_stop_list(int item_id);

    // One catalogue page; below the top level it starts with "Все". A query
    // failure is logged and gives an empty page.
    QList<StopListEntry> menu_sql_slist(int parent_id);
    // Stops an item; "Товар уже в стоп листе..." when it is stopped already.
    bool add_to_stop_list(int item_id, const QString& name);
    QList<StoppedItem> show_stop_list();
    // "Удалить": removes one row of the list.
    bool remove_from_stop_list(const StoppedItem& row);
    // After the screen closes: the change mark, then the menu cache.
    void stop_list_closed();

private:
    AppContext& ctx_;
    MenuCache& cache_;
};
