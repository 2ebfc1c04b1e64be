// The menu's name and article search through the cache's index gives what
// reading every row of the cache with a substring test gives.
#include "OrderFixture.h"

#include "MenuCache.h"
#include "MenuPages.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Adds a catalogue group whose items' names and articles mix letter case, quotes, the LIKE
// wildcards % and _, Ё, Latin text and hyphens, then builds the menu cache and the page reader
// over it.
class MenuSearchTest : public OrderDatabaseTest
{
protected:
    void SetUp() override
    {
        OrderDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO s_items (id, idout, name, articul, parentid, isgroup, price, weight, i_useInMenu, mark_deleted) VALUES "
             "(30, 30, 'Каталог', '', 0, 1, 0, 0, 1, 0), "
             "(31, 31, 'Капучино большой', 'кп-01', 30, 0, 10, 0, 1, 0), "
             "(32, 32, 'капучино малый', 'КП-02', 30, 0, 10, 0, 1, 0), "
             "(33, 33, 'Латте \"Ореховый\"', 'Л_3', 30, 0, 10, 0, 1, 0), "
             "(34, 34, 'Скидка 50% на торт', 'S%50', 30, 0, 10, 0, 1, 0), "
             "(35, 35, 'Сок яблочный', 'AB-123', 30, 0, 10, 0, 1, 0), "
             "(36, 36, 'Ёжик в тумане', 'ЁЖ', 30, 0, 10, 0, 1, 0), "
             "(37, 37, 'Tea Earl Grey', 'tea-1', 30, 0, 10, 0, 1, 0), "
             "(38, 38, 'Чайник заварочный', 'ЧАЙ-ЧАЙ', 30, 0, 10, 0, 1, 0)");
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        pages = std::make_unique<MenuPages>(ctx(), *cache);
    }

    // The item ids a search shows, in order.
    QList<int> searched(const QString& text, int layout, const QString& type)
    {
        // A page size of 100 keeps every match here on one page.
        MenuPageState state;
        state.layout = layout;
        state.search_type = type;
        state.page_size = 100;
        QList<menu_struct> page;
        QString error;
        EXPECT_TRUE(pages->menu_sql(page, 0, text, state, &error)) << error.toStdString();
        QList<int> ids;
        for (const menu_struct& m : page)
            ids << m.item_id;
        return ids;
    }

    // The same search reading every row of the cache.
    QList<int> scanned(const QString& text, int layout, const QString& type)
    {
        // instr is a plain substring test, so %, _ and quotes in the text match only themselves.
        // The text is trimmed and uppercased. Layout 0 matches name or article, layout 1 with
        // Артикул matches only the articles of non-group rows, and any other layout 1 search
        // matches only the name.
        const QString upper = text.trimmed().toUpper();
        const QString condition = layout == 0 ? QStringLiteral("(instr(search_name, ?) > 0 OR instr(articul, ?) > 0)")
            : type == QStringLiteral("Артикул") ? QStringLiteral("instr(articul, ?) > 0 AND isgroup = '0'")
                                                 : QStringLiteral("instr(search_name, ?) > 0");
        QSqlQuery q(ctx().base().dbConnectionMenu());
        QString error;
        // Must order rows as the page does: groups first, then by name.
        EXPECT_TRUE(sql::exec(q, "SELECT item_id FROM local_items WHERE " + condition + " ORDER BY isgroup DESC, item_name",
                              layout == 0 ? QVariantList{upper, upper} : QVariantList{upper}, &error))
            << error.toStdString();
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }

    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<MenuPages> pages;
};

ZERIMO_ON_BOTH_ENGINES(MenuSearchTest);

TEST_P(MenuSearchTest, IndexFindsWhatTheSubstringScanFinds)
{
    ASSERT_TRUE(cache->has_search_index()) << "the cache has no search index";
    // Covers substrings inside words, both letter cases, LIKE wildcards, quotes, Ё, hyphens,
    // padding spaces, a miss, and text with OR, NEAR and *.
    const char* const queries[] = {"апу",   "КАПУЧИНО", "учино м", "\"Орех", "е\" ",  "50%",  "%5",   "_3",
                                   "л_3",   "AB-1",     "b-12",    "ёжи",    "ЁЖ",    "чай",  "ЧАЙ-", "ай-ч",
                                   "кп-0",  "EAR",      "ea",      "ко",     "x",     "  ику  ", "несуществующий",
                                   "a OR b", "* NEAR", "тумане"};
    struct Mode
    {
        int layout;
        const char* type;
    };
    // Both layouts with the name search, and layout 1 with the article search.
    const Mode modes[] = {{0, "Наименование"}, {1, "Наименование"}, {1, "Артикул"}};
    for (const Mode& mode : modes)
        for (const char* query : queries) {
            const QString text = QString::fromUtf8(query);
            EXPECT_EQ(searched(text, mode.layout, QString::fromUtf8(mode.type)),
                      scanned(text, mode.layout, QString::fromUtf8(mode.type)))
                << "\"" << query << "\" layout " << mode.layout << " " << mode.type;
        }
    EXPECT_EQ(searched("учино", 0, "Наименование"), (QList<int>{31, 32}));
    // % matches literally: only item 34's name contains 50%.
    EXPECT_EQ(searched("50%", 0, "Наименование"), (QList<int>{34}));
}

TEST_P(MenuSearchTest, IndexFollowsTheRebuiltCache)
{
    // Renames item 31; after the rebuild the index must find the new name and no longer find
    // Капучино for it.
    exec("UPDATE s_items SET name = 'Раф ванильный', search_item_name = NULL WHERE id = 31");
    ASSERT_TRUE(cache->FillMemoryMenu());
    EXPECT_EQ(searched("ванил", 0, "Наименование"), (QList<int>{31}));
    EXPECT_EQ(searched("капучино", 0, "Наименование"), (QList<int>{32}));
    // A deleted item must leave both the cache and the index.
    exec("UPDATE s_items SET mark_deleted = 1 WHERE id = 32");
    ASSERT_TRUE(cache->FillMemoryMenu());
    EXPECT_TRUE(searched("капучино", 0, "Наименование").isEmpty());
}

} // namespace
