/*
 * Tests the reference-table syncing that workstations use: the list of tables to download or
 * delete (need_download.php), table downloads with change markers (getDataToLocal.php), deletion
 * checks by id (delete_.php), warehouse remains, and admin edits made under the server. Each
 * download is parsed into a header, rows and a marker per row, taken from the last field. A
 * workstation sends its newest marker and the sum of its ids for each table, and from that the
 * server decides to send changes, to list the table for deletion, or to send it whole again. The
 * last test builds a SQLite database from the structure answer and inserts every served table into
 * it.
 */
#include "TestServer.h"

#include "Store.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

const std::string kNeed = "/front/php_local/need_download.php";
const std::string kData = "/front/php_local/getDataToLocal.php";
const std::string kDelete = "/front/php_local/delete_.php";
const std::string kRemains = "/front/php_local/get_remains_report_data.php";

// One downloaded table as the workstation reads it.
struct TableAnswer
{
    QStringList header; // without the marker element
    QList<QStringList> rows; // values without the marker
    // One marker per row, in row order; markers are compared as text.
    QStringList markers;

    // Gives -1 for a missing name, so value() on a row then gives an empty string.
    int column(const QString& name) const { return int(header.indexOf(name)); }
    QStringList row_with_id(const QString& id) const
    {
        for (const QStringList& row : rows)
            if (row.value(column("id")) == id)
                return row;
        return {};
    }
    // The sum of the id column, sent as the workstation's hash_sum; ids 1 to 5 give "15", and no
    // rows give an empty string, not "0".
    QString ids_sum() const
    {
        qint64 sum = 0;
        for (const QStringList& row : rows)
            sum += row.value(column("id")).toLongLong();
        return rows.isEmpty() ? QString() : QString::number(sum);
    }
};

TableAnswer parse_table(const QString& text)
{
    TableAnswer table;
    QStringList lines = text.split('\n');
    // Empty lines, such as the one after a trailing newline, are dropped.
    lines.removeAll(QString());
    if (lines.isEmpty())
        return table;
    table.header = lines.takeFirst().split(';');
    table.header.removeLast();
    for (const QString& line : lines) {
        QStringList values = line.split(';');
        // Each row must have one value more than the header, its marker; a row that does not is
        // reported but still kept.
        EXPECT_EQ(values.size(), table.header.size() + 1) << line.toStdString();
        table.markers << values.takeLast();
        table.rows << values;
    }
    return table;
}

class ReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.login()); }

    TableAnswer download(const QString& table, const QString& since = "0")
    {
        return parse_table(body_of(server.post(kData, {{"type", table}, {"syncDt", since}})));
    }
    QString state(const QString& marker, const QString& hash)
    {
        // The state a workstation sends for a table; "0" with an empty hash is the state of a
        // fresh workstation.
        return QStringLiteral("{\"dt_edit\":\"%1\",\"hash_sum\":\"%2\"}").arg(marker, hash);
    }
    // The download and deletion lists of a list request.
    QPair<QStringList, QStringList> lists(const FormFields& tables)
    {
        const QString answer = body_of(server.post(kNeed, tables));
        EXPECT_TRUE(answer.contains('*')) << answer.toStdString();
        // The answer is the download list, then "*", then the deletion list, each separated by
        // ";".
        QStringList download = answer.section('*', 0, 0).split(';', Qt::SkipEmptyParts);
        QStringList deletions = answer.section('*', 1).split(';');
        deletions.removeLast(); // the text after the last ";" does not count
        return {download, deletions};
    }

    TestServer server;
};

TEST_F(ReferenceTest, FreshWorkstationDownloadsEveryTableThatHasRowsInTheOrderAsked)
{
    FormFields fields;
    // The unknown name and s_giftlevels, which has no rows, drop out; the others keep the order
    // they were asked in.
    for (const char* table : {"s_items", "s_giftlevels", "s_employee", "not_a_table", "s_clients"})
        fields.append({QString::fromLatin1(table), state("0", "")});
    const auto [download, deletions] = lists(fields);
    EXPECT_EQ(download, (QStringList{"s_items", "s_employee", "s_clients"}));
    EXPECT_TRUE(deletions.isEmpty());
}

TEST_F(ReferenceTest, TableAnswerHasTheHeaderRowsAndRisingMarkers)
{
    const TableAnswer items = download("s_items");
    EXPECT_EQ(items.header.mid(0, 4), (QStringList{"id", "idout", "idlink", "name"}));
    EXPECT_FALSE(items.header.contains("search_item_name")) << "the workstation fills it itself";
    EXPECT_EQ(items.rows.size(), 21);
    EXPECT_EQ(items.row_with_id("102").value(items.column("name")), "Капучино");
    // Markers must rise from row to row, so sorting them changes nothing.
    QStringList sorted = items.markers;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(items.markers, sorted);

    const TableAnswer balances = download("d_balance_total");
    ASSERT_FALSE(balances.header.isEmpty());
    EXPECT_EQ(balances.header.first(), "clientid") << "the workstation finds these rows by the first value";
}

TEST_F(ReferenceTest, AChangedRowComesAgainWithANewerMarkerAndNothingElse)
{
    const TableAnswer all = download("s_items");
    const QString marker = all.markers.last();
    // From the newest marker there are no rows, and the matching state lists nothing.
    EXPECT_TRUE(download("s_items", marker).rows.isEmpty());
    const auto [nothing, none] = lists({{"s_items", state(marker, all.ids_sum())}});
    EXPECT_TRUE(nothing.isEmpty());

    // The price change gives row 102 a newer marker, so only that row follows the old one.
    server.admin("/__admin/set", {{"table", "s_items"}, {"id", "102"}, {"column", "price"}, {"value", "950.5"}});
    const auto [download_list, deletions] = lists({{"s_items", state(marker, all.ids_sum())}});
    EXPECT_EQ(download_list, QStringList{"s_items"});
    EXPECT_TRUE(deletions.isEmpty());

    const TableAnswer changed = download("s_items", marker);
    ASSERT_EQ(changed.rows.size(), 1);
    EXPECT_EQ(changed.rows[0].value(changed.column("id")), "102");
    EXPECT_EQ(changed.rows[0].value(changed.column("price")), "950.5");
    EXPECT_GT(changed.markers[0], marker);

    // Touching changes no value but gives row 101 a new marker.
    server.admin("/__admin/touch", {{"table", "s_items"}, {"id", "101"}});
    const TableAnswer touched = download("s_items", changed.markers[0]);
    ASSERT_EQ(touched.rows.size(), 1);
    EXPECT_EQ(touched.rows[0].first(), "101");
}

struct EncodingCase
{
    const char* column;
    const char* stored; // nullptr = NULL
    const char* sent;
};

class ValueEncoding : public ReferenceTest, public ::testing::WithParamInterface<EncodingCase>
{
};

TEST_P(ValueEncoding, ValuesTravelEscaped)
{
    const EncodingCase c = GetParam();
    FormFields set = {{"table", "s_items"}, {"id", "301"}, {"column", c.column}};
    // A NULL is asked for with null=1 instead of a value field.
    set.append(c.stored ? QPair<QString, QString>{"value", QString::fromUtf8(c.stored)} : QPair<QString, QString>{"null", "1"});
    server.admin("/__admin/set", set);
    const TableAnswer items = download("s_items");
    EXPECT_EQ(items.row_with_id("301").value(items.column(c.column)).toStdString(), c.sent);
}

// ";" travels as "<.,>" and both "\r\n" and "\n" as "<enter>". NULL becomes an empty value, quotes
// pass unchanged, and prices lose trailing zeros.
INSTANTIATE_TEST_SUITE_P(Values, ValueEncoding,
                         ::testing::Values(EncodingCase{"description", "соус; сыр", "соус<.,> сыр"},
                                           EncodingCase{"description", "строка 1\r\nстрока 2\nстрока 3",
                                                        "строка 1<enter>строка 2<enter>строка 3"},
                                           EncodingCase{"description", nullptr, ""},
                                           EncodingCase{"description", "'кавычки' \"двойные\"", "'кавычки' \"двойные\""},
                                           EncodingCase{"price", "12.5", "12.5"},
                                           EncodingCase{"price", "2200", "2200"},
                                           EncodingCase{"price", "0.1", "0.1"}));

TEST_F(ReferenceTest, MarkersInTheWorkstationsOwnDateFormatAreUnderstood)
{
    // These forms have whole seconds: keep the seed a second behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const QDateTime before = QDateTime::currentDateTime();
    server.admin("/__admin/touch", {{"table", "s_clients"}, {"id", "3"}});
    // Two seconds ahead is past the touch even when a format cuts the fraction of a second, so no
    // row is newer than this marker.
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    const QStringList formats = {"dd.MM.yyyy H:mm:ss", "yyyy-MM-dd HH:mm:ss", "dd.MM.yyyy HH:mm:ss"};
    for (const QString& format : formats) {
        const TableAnswer since_before = download("s_clients", before.toString(format));
        ASSERT_EQ(since_before.rows.size(), 1) << format.toStdString();
        EXPECT_EQ(since_before.rows[0].first(), "3");
        EXPECT_TRUE(download("s_clients", after.toString(format)).rows.isEmpty()) << format.toStdString();
    }
    EXPECT_EQ(download("s_clients", "0").rows.size(), 5);
    EXPECT_EQ(download("s_clients", "not a date").rows.size(), 5) << "an unreadable marker means from the start";
}

TEST_F(ReferenceTest, DeletedRowsAreNamedForDeletionAndReportedById)
{
    const TableAnswer clients = download("s_clients");
    server.admin("/__admin/delete", {{"table", "s_clients"}, {"id", "5"}});
    const auto [download_list, deletions] = lists({{"s_clients", state(clients.markers.last(), clients.ids_sum())}});
    EXPECT_EQ(deletions, QStringList{"s_clients"});
    EXPECT_TRUE(download_list.isEmpty());

    // Of the ids sent, the answer lists those the server no longer has: the deleted 5 and the
    // unknown 77; "abc" is left out.
    EXPECT_EQ(body_of(server.post(kDelete, {{"index_array", "1,2,3,4,5,abc,77"}, {"table", "s_clients"}})), "5,77");
    EXPECT_EQ(body_of(server.post(kDelete, {{"index_array", "1,2,3,4"}, {"table", "s_clients"}})), "");
    EXPECT_EQ(body_of(server.post(kDelete, {{"index_array", "1,2"}, {"table", "d_order"}})), "")
        << "tables that are not served are never reconciled";
}

TEST_F(ReferenceTest, AWorkstationMissingRowsGetsTheWholeTableOnce)
{
    const TableAnswer all = download("s_location");
    ASSERT_EQ(all.rows.size(), 3);
    const QString marker = all.markers.last();
    // It holds only location 2: its sum is short of what it should have.
    const auto [download_list, deletions] = lists({{"s_location", state(marker, "2")}});
    EXPECT_EQ(download_list, QStringList{"s_location"});
    EXPECT_TRUE(deletions.isEmpty());
    // The next download from the same marker brings all three rows, and the one after it brings
    // none.
    EXPECT_EQ(download("s_location", marker).rows.size(), 3);
    EXPECT_TRUE(download("s_location", marker).rows.isEmpty());
}

TEST_F(ReferenceTest, RemainsComeAfterTheLastRecordReceived)
{
    // A very early date with rid 0 asks for every remains record of warehouse 1; each line has
    // seven fields.
    const QString first = body_of(server.post(kRemains, {{"warehouseid", "1"}, {"date", "1900-06-22 08:43:31"}, {"rid", "0"}}));
    const QStringList lines = first.split('\n');
    ASSERT_EQ(lines.size(), 5) << first.toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(line.split(';').size(), 7) << line.toStdString();
    const QStringList last = lines.last().split(';');
    EXPECT_EQ(last[0], "501");
    EXPECT_EQ(last[1], "3.5");
    EXPECT_EQ(last[3], "5") << "the item's parent group";
    EXPECT_EQ(last[6], "1");
    // The last line's date and record id (fields 4 and 5) ask for what came after it; nothing has,
    // so "empty". Warehouse 2 gets the same answer.
    EXPECT_EQ(body_of(server.post(kRemains, {{"warehouseid", "1"}, {"date", last[4]}, {"rid", last[5]}})), "empty");
    EXPECT_EQ(body_of(server.post(kRemains, {{"warehouseid", "2"}, {"date", "1900-06-22 08:43:31"}, {"rid", "0"}})), "empty");

    // After item 202's remains change, only its record comes after the old position.
    server.admin("/__admin/remains", {{"item_id", "202"}, {"warehouseid", "1"}, {"quantity", "47"}});
    const QStringList changed =
        body_of(server.post(kRemains, {{"warehouseid", "1"}, {"date", last[4]}, {"rid", last[5]}})).split(';');
    ASSERT_EQ(changed.size(), 7);
    EXPECT_EQ(changed[0], "202");
    EXPECT_EQ(changed[1], "47");
}

TEST_F(ReferenceTest, UnknownTableIsAFailureAnswer)
{
    // Tables that are not served, and names carrying SQL, get "empty".
    EXPECT_EQ(body_of(server.post(kData, {{"type", "d_order"}, {"syncDt", "0"}})), "empty");
    EXPECT_EQ(body_of(server.post(kData, {{"type", "s_items; DROP TABLE s_items"}, {"syncDt", "0"}})), "empty");
}

TEST_F(ReferenceTest, AdminChangesAcceptOnlyRealTablesAndColumns)
{
    httplib::Client client("127.0.0.1", server.port());
    // Each case is refused: SQL in the column name, the id column, a table that is not served, an
    // id that does not exist and an id that is not a number.
    const std::vector<FormFields> bad = {
        {{"table", "s_items"}, {"id", "101"}, {"column", "price; DROP TABLE s_items"}, {"value", "1"}},
        {{"table", "s_items"}, {"id", "101"}, {"column", "id"}, {"value", "5"}},
        {{"table", "bo_sessions"}, {"id", "1"}, {"column", "workplace_id"}, {"value", "1"}},
        {{"table", "s_items"}, {"id", "99999"}, {"column", "price"}, {"value", "1"}},
        {{"table", "s_items"}, {"id", "x"}, {"column", "price"}, {"value", "1"}},
    };
    for (const FormFields& fields : bad) {
        const auto result = client.Post("/__admin/set", TestServer::encode(fields), "application/x-www-form-urlencoded");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << TestServer::encode(fields);
    }
    // An insert through admin with a new id must then come down in the download.
    server.admin("/__admin/insert", {{"table", "s_note"}, {"id", "50"}, {"itemid", "0"}, {"name", "Новая заметка"}});
    EXPECT_EQ(download("s_note").row_with_id("50").value(1), "0");
}

} // namespace

namespace {

// Every served table, written the way a workstation writes a download into
// the database built from the structure answer: the header names real
// columns and every row fits them.
TEST_F(ReferenceTest, EveryTableFitsTheDatabaseTheStructureAnswerBuilds)
{
    // Each structure line but the last holds a SQL statement in its second ";" field, run in order
    // on an empty in-memory database.
    const QStringList structure =
        body_of(server.post("/front/php_local/actualBaseStruct.php", {{"version", "-1"}, {"base_type", "sqlite"}}))
            .split('\n');
    // A named connection keeps this database apart from any default one and is removed at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reference_fit_test");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        for (int i = 0; i + 1 < structure.size(); ++i)
            ASSERT_TRUE(q.exec(structure[i].section(';', 1, 1))) << structure[i].toStdString();
        int written = 0;
        for (const QString& table : Store::reference_tables()) {
            const TableAnswer answer = download(table);
            ASSERT_FALSE(answer.header.isEmpty()) << table.toStdString();
            QStringList places;
            for (int i = 0; i < answer.header.size(); ++i)
                places << "?";
            for (const QStringList& row : answer.rows) {
                q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, answer.header.join(','), places.join(',')));
                for (QString value : row) {
                    // The escapes are undone the way a workstation does it, and empty values are
                    // stored as NULL.
                    value.replace("<enter>", "\r\n").replace("<.,>", ";");
                    q.addBindValue(value.isEmpty() ? QVariant() : QVariant(value));
                }
                ASSERT_TRUE(q.exec()) << table.toStdString() << ": " << q.lastError().text().toStdString();
                ++written;
            }
        }
        EXPECT_GT(written, 100);
        ASSERT_TRUE(q.exec("SELECT price FROM s_items WHERE id = 102") && q.next());
        // Item 102's price of 900 must survive the whole round trip.
        EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 900.0);
    }
    db.close();
    // The handle is let go before removeDatabase, which otherwise warns that the connection is
    // still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("reference_fit_test");
}

} // namespace
