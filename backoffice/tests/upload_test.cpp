/*
 * Sends workstation uploads to recieveDoc.php and the company ajax cash endpoint, then reads back
 * through admin endpoints what the server kept. /__admin/documents lists the stored records of a
 * type. /__admin/arrivals lists every upload as it came, each with an id usable as an "after"
 * cursor. The tests cover stable ids for single- and multi-record kinds, receipts with lines and
 * payment splits, refusals, and cash documents. They also cover the return lookup in
 * return_local.php with earlier partial returns, and per-workplace statistics. The fixture logs in
 * before each test.
 */
#include "TestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const std::string kReceive = "/front/php_local/recieveDoc.php";

// A record as the workstation writes it: every value a JSON string, members in order, no spaces.
QString record(const QList<QPair<QString, QString>>& members)
{
    QStringList parts;
    // The one-element array lets QJsonDocument escape the value; mid(1) and chopped(1) drop the
    // "[" and "]".
    for (const auto& [name, value] : members)
        parts << QStringLiteral("\"%1\":%2").arg(name, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    return '{' + parts.join(',') + '}';
}

class UploadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.login()); }

    // Uses its own client without a session cookie. If no answer comes, the test is marked failed
    // and an empty array returned.
    QJsonArray admin_list(const QString& target)
    {
        httplib::Client client("127.0.0.1", server.port());
        const auto result = client.Get(target.toStdString());
        EXPECT_TRUE(result);
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).array() : QJsonArray();
    }
    QJsonArray stored(const QString& type) { return admin_list("/__admin/documents?type=" + type); }
    // after is an arrival id; arrivals up to and including it are left out, and 0 lists them all.
    QJsonArray arrived(const QString& type, qint64 after = 0)
    {
        return admin_list(QStringLiteral("/__admin/arrivals?type=%1&after=%2").arg(type).arg(after));
    }
    QString send(const FormFields& fields) { return body_of(server.post(kReceive, fields)); }

    FormFields receipt(const QString& id, const QString& idout, const QString& created, int lines, bool mixed = false)
    {
        FormFields fields = {{"type", "d_order"},
                             {"value", record({{"id", id}, {"id_out", idout}, {"parent_id", "0"}, {"creation_dt", created},
                                               {"change_id", "41"}, {"employee_id", "1"}, {"client_id", "2"},
                                               {"object_id", "3"}, {"payment_id", mixed ? "0" : "1"},
                                               {"service_percent", "10"}, {"service_sum", "150"},
                                               {"discount_percent", "0"}, {"discount_sum", "0"}, {"dt_close", created},
                                               {"guest_count", "2"}, {"note", "окно; у двери<br>второй"}, {"printed", "1"},
                                               {"closed", "1"}, {"total_sum", "1650"}, {"sum_from_client", "2000"},
                                               {"idautomated_point", "1"}, {"wp_id", "1"}, {"emp_pay", "1"},
                                               {"ofd_number", ""}, {"cash_type", ""}, {"discount_id", "0"}})}};
        for (int i = 0; i < lines; ++i)
            fields.append(QPair<QString, QString>{QStringLiteral("item%1").arg(i),
                           record({{"id", QString::number(100 + i)}, {"parent_id", "0"}, {"item_id", i ? "501" : "102"},
                                   {"sum", "750"}, {"count", i ? "0.25" : "1"}, {"price", i ? "3000" : "750"},
                                   {"dt", created}, {"printed", "1"}, {"printer_id", "2"}, {"complex", "0"},
                                   {"note", ""}, {"service_sum", "75"}, {"discount_sum", "0"}, {"measure_id", "0"},
                                   {"coocked", "0"}, {"sale_sum", "825"}})});
        fields.append(QPair<QString, QString>{"item_count", QString::number(lines)});
        if (mixed) {
            fields.append(QPair<QString, QString>{"t_order_price_type0", record({{"orderid", id}, {"isgroup", "0"}, {"pricetypeid", "1"},
                                                          {"sum_client", "1000"}, {"sum", "650"}})});
            fields.append(QPair<QString, QString>{"t_order_price_type1", record({{"orderid", id}, {"isgroup", "1"}, {"pricetypeid", "2"},
                                                          {"sum_client", "1000"}, {"sum", "1000"}})});
            fields.append(QPair<QString, QString>{"type_price_count", "2"});
        }
        return fields;
    }

    TestServer server;
};

// The first ";"-field as a number, or −1 for answers such as "err" or "empty", so the ">0" checks
// reject them.
qint64 id_of(const QString& answer)
{
    bool ok = false;
    const qint64 id = answer.section(';', 0, 0).toLongLong(&ok);
    return ok ? id : -1;
}

// Per type: the answer is "id;". A resend keeps the id and stores nothing new, while a different
// local id gets a new id. Both kinds run on one server, so the counts are per type.
TEST_F(UploadTest, SingleRecordsGetAnIdAndTheSameRecordKeepsIt)
{
    for (const QString type : {"d_changes", "d_urv_transactions"}) {
        const FormFields first = {{"type", type}, {"value", record({{"id", "7"}, {"dt", "2024-05-01 10:00:00"}})}};
        const QString answer = send(first);
        EXPECT_TRUE(answer.endsWith(';')) << answer.toStdString();
        const qint64 id = id_of(answer);
        EXPECT_GT(id, 0) << answer.toStdString();
        EXPECT_EQ(id_of(send(first)), id) << "sent twice, stored once";
        const qint64 other = id_of(send({{"type", type}, {"value", record({{"id", "8"}})}}));
        EXPECT_GT(other, 0);
        EXPECT_NE(other, id);
        const QJsonArray kept = stored(type);
        ASSERT_EQ(kept.size(), 2) << type.toStdString();
        EXPECT_EQ(kept[0].toObject()["record"].toObject()["dt"].toString(), "2024-05-01 10:00:00");

        // Every upload is kept as it came: the resend shows beside the one record.
        const QJsonArray came = arrived(type);
        ASSERT_EQ(came.size(), 3) << type.toStdString();
        EXPECT_EQ(came[0].toObject()["document_id"].toInteger(), id);
        EXPECT_EQ(came[1].toObject()["document_id"].toInteger(), id);
        EXPECT_EQ(came[2].toObject()["document_id"].toInteger(), other);
        EXPECT_EQ(came[0].toObject()["local_id"].toString(), came[1].toObject()["local_id"].toString());
        // Using the second arrival's id as the cursor leaves only the third, the record with local
        // id 8.
        const QJsonArray later = arrived(type, came[1].toObject()["id"].toInteger());
        ASSERT_EQ(later.size(), 1);
        EXPECT_EQ(later[0].toObject()["document_id"].toInteger(), other);
    }
}

// A shift resent under the same local id with a changed field replaces the record in place: one
// record, carrying closed "1".
TEST_F(UploadTest, ChangedShiftSentAgainReplacesTheRecordUnderTheSameId)
{
    const qint64 id = id_of(send({{"type", "d_changes"}, {"value", record({{"id", "3"}, {"closed", "0"}})}}));
    EXPECT_EQ(id_of(send({{"type", "d_changes"}, {"value", record({{"id", "3"}, {"closed", "1"}})}})), id);
    const QJsonArray kept = stored("d_changes");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject()["record"].toObject()["closed"].toString(), "1");
}

// A mixed receipt sent twice is stored once. It keeps its two lines, with the weighed count as
// sent, its two price types and its header under "value".
TEST_F(UploadTest, ReceiptKeepsItsLinesAndPaymentSplit)
{
    const QString answer = send(receipt("12", "5", "2024-05-01 12:30:00", 2, true));
    const qint64 id = id_of(answer);
    ASSERT_GT(id, 0) << answer.toStdString();
    EXPECT_EQ(id_of(send(receipt("12", "5", "2024-05-01 12:30:00", 2, true))), id);
    const QJsonArray kept = stored("d_order");
    ASSERT_EQ(kept.size(), 1);
    const QJsonObject doc = kept[0].toObject()["record"].toObject();
    EXPECT_EQ(doc["items"].toArray().size(), 2);
    EXPECT_EQ(doc["items"].toArray()[1].toObject()["count"].toString(), "0.25");
    EXPECT_EQ(doc["price_types"].toArray().size(), 2);
    EXPECT_EQ(doc["value"].toObject()["total_sum"].toString(), "1650");
}

// A banquet of 60 lines is a form of some 30 KB: taken whole like a short one.
TEST_F(UploadTest, ALongReceiptIsTakenWhole)
{
    // Sixty lines and no split.
    const FormFields long_receipt = receipt("13", "6", "2024-05-01 13:00:00", 60);
    const QString answer = send(long_receipt);
    ASSERT_GT(id_of(answer), 0) << answer.toStdString();
    const QJsonArray kept = stored("d_order");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject()["record"].toObject()["items"].toArray().size(), 60);
}

// A receipt without lines, a header that is not JSON, and a line that is broken JSON each answer
// "err" with a newline and more text. Afterwards nothing is stored, not even a header.
TEST_F(UploadTest, ReceiptsTheBackOfficeCannotTakeAreRefusedWithErr)
{
    const std::vector<FormFields> refused = {
        receipt("13", "6", "2024-05-01 12:30:00", 0),
        {{"type", "d_order"}, {"value", "not json"}, {"item_count", "0"}},
        {{"type", "d_order"}, {"value", record({{"id", "14"}})}, {"item0", "{broken"}, {"item_count", "1"}},
    };
    for (const FormFields& fields : refused) {
        const QString answer = send(fields);
        EXPECT_TRUE(answer.startsWith("err\n")) << answer.toStdString();
    }
    EXPECT_TRUE(stored("d_order").isEmpty());
}

// Each kind takes its records under its own field prefix, and answers one id per record, joined by
// ";" in sending order. Resending the batch answers the same ids and stores nothing more.
TEST_F(UploadTest, MultiRecordKindsAnswerOneIdPerRecordInOrder)
{
    struct Kind
    {
        const char* type;
        const char* prefix;
    };
    for (const Kind kind : {Kind{"z_strange_actions", "actions"}, Kind{"z_logs", "logs"}, Kind{"s_journal", "logs"}}) {
        FormFields fields = {{"type", kind.type}, {"item_count", "3"}};
        for (int i = 0; i < 3; ++i)
            fields.append(QPair<QString, QString>{QStringLiteral("%1%2").arg(kind.prefix).arg(i),
                           record({{"id", QString::number(20 + i)}, {"descr", "запись"}})});
        const QStringList ids = send(fields).split(';');
        ASSERT_EQ(ids.size(), 3) << kind.type;
        for (const QString& id : ids)
            EXPECT_GT(id.toLongLong(), 0) << kind.type;
        EXPECT_EQ(send(fields).split(';'), ids) << kind.type << ": sent twice, same ids";
        EXPECT_EQ(stored(kind.type).size(), 3);
    }
    // A workstation whose database was made anew sends id 20 again, later:
    // a new record, never the old one overwritten.
    const QString again = send({{"type", "z_logs"}, {"item_count", "1"},
                                {"logs0", record({{"id", "20"}, {"dt", "2026-12-15 10:00:00"}, {"descr", "новая база"}})}});
    EXPECT_GT(again.toLongLong(), 0) << again.toStdString();
    EXPECT_EQ(stored("z_logs").size(), 4);
    // item_count promises two records but only logs0 is sent.
    EXPECT_EQ(send({{"type", "z_logs"}, {"item_count", "2"}, {"logs0", record({{"id", "1"}})}}), "empty")
        << "a missing record is a failure answer, so nothing is marked";
}

// Script records answer "id~local id" per record. The text is stored with its #_n_# escapes turned
// back into characters, so the sent script is kept as a;\r\nb'c\td.
TEST_F(UploadTest, ScriptsGetIdAndNumberAndTheirTextIsDecoded)
{
    const FormFields fields = {{"type", "s_scripts"},
                               {"item_count", "2"},
                               {"logs0", record({{"id", "1"}, {"name", "before_save"}, {"dtedit", "2024-05-01 10:00:00"},
                                                 {"script", "a#_59_#_13_#_10_b#_39_c#_9_d"}, {"apid", "1"}, {"wpid", "1"}})},
                               {"logs1", record({{"id", "2"}, {"idlink", "77"}, {"name", "after_pay"}, {"dtedit", ""},
                                                 {"script", "x"}, {"apid", "1"}, {"wpid", "1"}})}};
    const QStringList answers = send(fields).split(';');
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].section('~', 1), "1");
    EXPECT_EQ(answers[1].section('~', 1), "2");
    EXPECT_GT(answers[0].section('~', 0, 0).toLongLong(), 0);
    EXPECT_EQ(send(fields).split(';'), answers);
    EXPECT_EQ(stored("s_scripts")[0].toObject()["record"].toObject()["script_text"].toString(), "a;\r\nb'c\td");
}

// One record per point, workplace and key name. Both sends answer "1", and the newer key_value
// replaces the older.
TEST_F(UploadTest, FrontStatusKeepsTheLatestValuePerKey)
{
    const auto status = [](const char* value) {
        return FormFields{{"type", "s_front_status"},
                          {"item_count", "1"},
                          {"value0", record({{"apid", "1"}, {"wpid", "1"}, {"key_name", "version"}, {"key_value", value},
                                             {"dtedit", "2024-05-01 10:00:00"}})}};
    };
    EXPECT_EQ(send(status("1.0")), "1");
    EXPECT_EQ(send(status("1.1")), "1");
    const QJsonArray kept = stored("s_front_status");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject()["record"].toObject()["key_value"].toString(), "1.1");
}

// An accepted document answers three lines: "ok", the server id, and the stored record as JSON
// with conducted "1" and the sent idout and amount. A resend with the same kind and idout answers
// the same id. Adds and takes are stored apart. An idout seen before but with a later date makes a
// new document. A zero amount, an unknown kind and a non-numeric amount each answer "err" and a
// reason.
TEST_F(UploadTest, CashDocumentsAreAcceptedOnceOrRefusedWithTheReason)
{
    const auto cash = [](const char* kind, const char* amount, const char* idout) {
        return FormFields{{"class", "WorkWithCash"}, {"method", "Insert_Data"}, {"doc_type", kind},
                          {"value", record({{"employeeid", "1"}, {"organizationid", "1"}, {"clientid", "0"},
                                            {"cashid", "1"}, {"amount", amount}, {"note", "размен"},
                                            {"dt", "2024.05.01 09:00:00"}, {"type_inout", "1"}, {"idout", idout}})}};
    };
    const QStringList lines = body_of(server.post("/company/ajax.php", cash("add", "5000", "3"))).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "ok");
    const QJsonObject accepted = QJsonDocument::fromJson(lines[2].toUtf8()).object();
    EXPECT_EQ(accepted["conducted"].toString(), "1");
    EXPECT_EQ(accepted["id"].toString(), lines[1]);
    EXPECT_EQ(accepted["idout"].toString(), "3");
    EXPECT_EQ(accepted["amount"].toString(), "5000");
    EXPECT_EQ(body_of(server.post("/company/ajax.php", cash("add", "5000", "3"))).split('\n')[1], lines[1]);

    EXPECT_EQ(body_of(server.post("/company/ajax.php", cash("take", "700", "4"))).section('\n', 0, 0), "ok");
    EXPECT_EQ(stored("cash_add").size(), 1);
    EXPECT_EQ(stored("cash_take").size(), 1);
    FormFields recreated = cash("take", "800", "4"); // the same local number, a later day
    // Index 3 is the "value" field; only the date inside the record changes.
    recreated[3].second.replace("2024.05.01", "2024.06.02");
    EXPECT_EQ(body_of(server.post("/company/ajax.php", recreated)).section('\n', 0, 0), "ok");
    EXPECT_EQ(stored("cash_take").size(), 2);

    for (const FormFields& refused : {cash("add", "0", "5"), cash("move", "10", "6"), cash("take", "abc", "7")}) {
        const QStringList answer = body_of(server.post("/company/ajax.php", refused)).split('\n');
        EXPECT_EQ(answer[0], "err");
        EXPECT_FALSE(answer.value(1).isEmpty());
    }
}

TEST_F(UploadTest, ReturnLookupFindsTheReceiptByNumberAndDate)
{
    const QDateTime created = QDateTime::currentDateTime();
    const QString stamp = created.toString("yyyy-MM-dd HH:mm:ss");
    const qint64 id = id_of(send(receipt("31", "17", stamp, 2)));
    ASSERT_GT(id, 0);

    // Looks the receipt up by day and idout. The answer is a header of 24 fields and one line of
    // 19 fields per item. The weighed item is the third line, and its name comes from the
    // catalogue, not from the upload.
    const QString answer = body_of(server.post("/front/php_local/return_local.php",
                                               {{"date", created.toString("dd.MM.yyyy")}, {"idout", "17"}}));
    const QStringList lines = answer.split('\n');
    ASSERT_EQ(lines.size(), 3) << answer.toStdString();
    const QStringList h = lines[0].split(';');
    ASSERT_EQ(h.size(), 24);
    const QList<QPair<int, QString>> header_fields = {
        {0, QString::number(id)}, {1, "17"}, {3, "0"}, {4, "41"}, {5, "1"}, {6, "2"}, {7, "3"}, {8, "1"}, {9, "10"},
        {11, "0"}, {12, "0"}, {16, "окно, у двери второй"}, {17, "2"}, {18, "1650"}, {19, "1"}, {20, "150"},
        {21, "2000"}, {22, "1"}, {23, "0"}};
    for (const auto& [index, value] : header_fields)
        EXPECT_EQ(h[index], value) << "header field " << index;
    const QStringList weighed = lines[2].split(';');
    ASSERT_EQ(weighed.size(), 19);
    const QList<QPair<int, QString>> line_fields = {{5, "501"}, {6, "3000"}, {7, "750"}, {8, "0.25"}, {11, "2"},
                                                    {14, "75"}, {15, "0"}, {16, "825"}, {17, "Конфеты весовые"}, {18, "1"}};
    for (const auto& [index, value] : line_fields)
        EXPECT_EQ(weighed[index], value) << "line field " << index;

    // date2 carries a time cut to the minute, with seconds written as 00, and still finds the
    // receipt created now.
    EXPECT_TRUE(body_of(server.post("/front/php_local/return_local.php",
                                    {{"date2", created.toString("dd.MM.yyyy HH:mm:00")}, {"idout", "17"}}))
                    .startsWith(QString::number(id) + ";"));
    // A wrong day or a wrong idout answers 101, an empty idout 103, and an impossible date 104.
    const QList<QPair<FormFields, QString>> errors = {
        {{{"date", created.addDays(-1).toString("dd.MM.yyyy")}, {"idout", "17"}}, "101"},
        {{{"date", created.toString("dd.MM.yyyy")}, {"idout", "18"}}, "101"},
        {{{"date", created.toString("dd.MM.yyyy")}, {"idout", ""}}, "103"},
        {{{"date", "31.02.2024"}, {"idout", "17"}}, "104"},
    };
    for (const auto& [fields, code] : errors)
        EXPECT_EQ(body_of(server.post("/front/php_local/return_local.php", fields)), code);
}

TEST_F(UploadTest, ReturnLookupAnswersWhatEarlierReturnsLeftOfTheReceipt)
{
    const QDateTime created = QDateTime::currentDateTime();
    const QString stamp = created.toString("yyyy-MM-dd HH:mm:ss");
    const qint64 id = id_of(send(receipt("31", "17", stamp, 2)));
    ASSERT_GT(id, 0);
    // A return of the receipt: negative lines under the receipt's id.
    const auto return_of = [&](const QString& local_id, const QString& item, const QString& count, const QString& sale) {
        FormFields r = receipt(local_id, "90" + local_id, stamp, 1);
        r[1].second = record({{"id", local_id}, {"id_out", "90" + local_id}, {"parent_id", QString::number(id)},
                              {"creation_dt", stamp}, {"payment_id", "1"}, {"total_sum", sale}, {"dt_close", stamp}});
        r[2].second = record({{"id", "7" + local_id}, {"item_id", item}, {"count", count}, {"sale_sum", sale}});
        return send(r);
    };
    const FormFields lookup = {{"date", created.toString("dd.MM.yyyy")}, {"idout", "17"}};

    // After 0.1 of the weighed 0.25 comes back, 0.15 is left. Its sum 750 scales to 450, its
    // service 75 to 45, and its sale is 825−330=495. The header total drops from 1650 to 1320.
    ASSERT_GT(id_of(return_of("32", "501", "-0.1", "-330")), 0);
    QStringList lines = body_of(server.post("/front/php_local/return_local.php", lookup)).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].split(';')[18], "1320") << "the total less what came back";
    EXPECT_EQ(lines[1].split(';')[8], "1") << "another item stays whole";
    const QStringList weighed = lines[2].split(';');
    EXPECT_EQ(weighed[8], "0.15");
    EXPECT_EQ(weighed[7], "450");
    EXPECT_EQ(weighed[14], "45");
    EXPECT_EQ(weighed[16], "495");

    // Returning the other line whole, then the last 0.15, leaves both lines and the total at 0.
    ASSERT_GT(id_of(return_of("33", "102", "-1", "-825")), 0);
    ASSERT_GT(id_of(return_of("34", "501", "-0.15", "-495")), 0);
    lines = body_of(server.post("/front/php_local/return_local.php", lookup)).split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(lines[i].split(';')[8], "0") << "line " << i << " returned whole";
        EXPECT_EQ(lines[i].split(';')[16], "0") << "line " << i;
    }
    EXPECT_EQ(lines[0].split(';')[18], "0");
}

// Statistics come as plain form fields. Sent twice, they answer "ok" both times and keep one
// record per workplace.
TEST_F(UploadTest, StatisticsAreKeptPerWorkplace)
{
    const FormFields fields = {{"acid", "1"}, {"apid", "1"}, {"apname", "Кафе"}, {"wpid", "1"},
                               {"wpname", "Касса 1"}, {"base_type", "sqlite"}, {"front_version", "1,1017"},
                               {"version_date", "2024-05-01 10:00:00"}};
    EXPECT_EQ(body_of(server.post("/front/php_local/statistic.php", fields)), "ok");
    EXPECT_EQ(body_of(server.post("/front/php_local/statistic.php", fields)), "ok");
    const QJsonArray kept = stored("statistic");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject()["record"].toObject()["front_version"].toString(), "1,1017");
}

TEST_F(UploadTest, UnknownKindIsAFailureAnswer)
{
    // An unknown type gets the same "empty" answer as other failures, not "err".
    EXPECT_EQ(send({{"type", "d_unknown"}, {"value", record({{"id", "1"}})}}), "empty");
}

} // namespace
