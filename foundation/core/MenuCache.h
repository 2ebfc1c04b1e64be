#pragma once

#include <QHash>
#include <QString>

class AppContext;
struct WorkplaceSettings;

// The menu cache: the current menu's positions copied into the table
// local_items of an in-memory SQLite database (dbConnectionMenu), so that
// browsing the menu never touches the main database. Every column is text.
// Rebuilt when the downloaded tables it is made of change. UI thread only.
class MenuCache
{
public:
    MenuCache(AppContext& ctx, const WorkplaceSettings& settings);

    // Rebuilds the cache; false (with a diagnostic line) on failure.
    bool FillMemoryMenu();
    // Rebuilds it only when a change mark (or the hash sum of s_items) moved.
    bool RefreshFillMemory();

    // The time price in force now for this point (0 when none).
    int get_time_price_id();
    // How many times the cache was built in this run: a screen redraws its
    // menu page when the number moved.
    int builds() const { return builds_; }
    // The time price the cache was built with.
    int built_time_price_id() const { return built_time_price_id_; }

    // Whether the cache has its name and article index (local_items_search,
    // an FTS5 trigram index: a match inside words without reading every row).
    // Without it (an SQLite built without FTS5) searches read the table.
    bool has_search_index() const { return search_index_; }

    static const char* const kColumns[];
    static const int kColumnCount;

private:
    QHash<QString, QString> read_marks();
    bool create_table(QString* error);
    bool create_indexes(QString* error);
    void drop_indexes(); // as far as open queries allow
    void create_search_index();

    AppContext& ctx_;
    const WorkplaceSettings& settings_;
    QHash<QString, QString> marks_;
    QString items_hash_;
    int built_time_price_id_ = 0;
    int builds_ = 0;
    bool search_index_ = false;
};
