#include "ClientSearch.h"

#include "AppContext.h"
#include "StaffFixture.h"
#include "WorkstationSettings.h"
#include "sql_util.h"

#include <QSqlQuery>

namespace {

// A small client directory: two folders and clients in them, with Cyrillic
// names, phones typed every way people type them and magnetic cards.
class ClientSearchTest : public StaffDatabaseTest
{
protected:
    void SetUp() override
    {
        StaffDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("INSERT INTO s_clients (id, parentid, isgroup, name, phone, shtrih, mark_deleted) VALUES "
             "(1, 0, 1, 'Постоянные', NULL, NULL, 0), (2, 0, 1, 'Фирмы', NULL, NULL, 0), "
             "(10, 1, 0, 'Иванов Пётр', '+7 (701) 555-12-34', '123456', 0), "
             "(11, 1, 0, 'иванова анна', '8 701 000 99 88', '9900112', 0), "
             "(12, 2, 0, 'ТОО Ромашка', '(727) 300-40-50', 'AB1234', 0), "
             "(13, 0, 0, 'Сидоров', '77015551234', '555', 0), "
             "(14, 0, 0, 'Удалённый Иванов', '7701', '777', 1), "
             "(15, 0, 0, '', '7701', '888', 0), "
             "(16, 0, 0, 'Процент 100%_скидка', NULL, NULL, 0)");
        // The search copies, as the download keeps them.
        for (int id : {1, 2, 10, 11, 12, 13, 14, 15, 16}) {
            QSqlQuery q(db());
            ASSERT_TRUE(sql::exec(q, QStringLiteral("SELECT name, phone FROM s_clients WHERE id = ?"), {id}) && q.next());
            exec("UPDATE s_clients SET search_client_name = ?, search_client_phone = ? WHERE id = ?",
                 {ClientSearch::search_upper(q.value(0).toString()), q.value(1), id});
        }
    }

    QList<int> ids(ClientSearch::Mode mode, const QString& text, int folder = 0)
    {
        ClientSearch search(ctx());
        ClientSearch::Query query;
        query.mode = mode;
        query.text = text;
        query.folder = folder;
        const std::optional<QList<ClientRow>> rows = search.fill_clients_grid(query);
        EXPECT_TRUE(rows.has_value());
        QList<int> found;
        for (const ClientRow& r : rows.value_or(QList<ClientRow>{}))
            found << r.id;
        return found;
    }
};

TEST(ClientSearchText, CardSentinelsAndRussianLayout)
{
    struct Case
    {
        const char16_t* typed;
        const char* card;
    } cases[] = {
        {u";123456?", "123456"},  // the stripe's sentinels
        {u"Ж123456,", "123456"},  // the same keys in the Russian layout
        {u"ж9900112,", "9900112"},
        {u"ФИ1234", "AB1234"},    // letters typed on the Russian layout
        {u"123456", "123456"},    // typed by hand
        {u";123456", ";123456"},  // no end sentinel: kept as typed
        {u";?", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientSearch::card_from_reader(QString::fromUtf16(c.typed)), QString::fromLatin1(c.card))
            << QString::fromUtf16(c.typed).toStdString();
    EXPECT_EQ(ClientSearch::phone_pattern(QStringLiteral("+7 (701) 5")), QStringLiteral("%7%7%0%1%5%"));
    EXPECT_EQ(ClientSearch::phone_pattern(QStringLiteral("( )")), QString());
    EXPECT_EQ(ClientSearch::search_upper(QStringLiteral("пётр ёж")), QStringLiteral("ПЁТР ЁЖ"));
}

// The same rows on both engines: names in any case (Cyrillic included),
// phones with brackets and spaces, cards read with sentinels, wildcards
// typed as text.
TEST_P(ClientSearchTest, FindsByNameCardAndPhone)
{
    using M = ClientSearch::Mode;
    struct Case
    {
        M mode;
        const char16_t* text;
        QList<int> expected;
    } cases[] = {
        {M::Name, u"иванов", {10, 11}},       // folders' clients too: the whole directory is searched
        {M::Name, u"ИВАНОВА", {11}},
        {M::Name, u"пётр", {10}},
        {M::Name, u"ромашка", {12}},
        {M::Name, u"100%_", {16}},            // "%" and "_" are letters here
        {M::Name, u"0%", {16}},
        {M::Name, u"1_0", {}},
        {M::Phone, u"(701) 555", {10, 13}},   // the digits in order, anything between
        {M::Phone, u"701 000", {11}},
        {M::Phone, u"+7 701 000", {}},       // a second 7 before 701 is in no phone
        {M::Phone, u"727-300", {12}},
        {M::Card, u";123456?", {10}},
        {M::Card, u"Ж9900112,", {11}},
        {M::Card, u"ФИ1234", {12}},
        {M::Card, u"1234", {}},               // a partial card finds nothing unless asked to
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.mode, QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();

    ctx().settings().write(QStringLiteral("search_client_nofull"), QStringLiteral("1"));
    EXPECT_EQ(ids(M::Card, QStringLiteral("1234")), (QList<int>{10, 12}));
    EXPECT_EQ(ids(M::Card, QStringLiteral("900")), (QList<int>{11}));
}

// Without a filter a folder's clients are listed, folders first; away from
// the start a row "Все" leads back. Deleted and nameless clients never show.
TEST_P(ClientSearchTest, BrowsesFolders)
{
    using M = ClientSearch::Mode;
    EXPECT_EQ(ids(M::Name, QString()), (QList<int>{1, 2, 16, 13}));
    EXPECT_EQ(ids(M::Name, QString(), 1), (QList<int>{0, 10, 11}));

    // The point's default folder: the dialog starts there, and a name or a
    // phone is searched in the folder shown, a card in the whole directory.
    ctx().settings().write(QStringLiteral("show_client_in_def"), QStringLiteral("1"));
    ctx().workplace().defaultFolderDuringAddClient = 1;
    ClientSearch search(ctx());
    EXPECT_EQ(search.start_folder(), 1);
    EXPECT_EQ(ids(M::Name, QString(), 1), (QList<int>{10, 11}));
    EXPECT_EQ(ids(M::Name, QStringLiteral("ромашка"), 1), (QList<int>{}));
    EXPECT_EQ(ids(M::Name, QStringLiteral("ромашка"), 2), (QList<int>{1, 12}));
    EXPECT_EQ(ids(M::Card, QStringLiteral("AB1234"), 1), (QList<int>{12}));
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(ClientSearchTest);
