/*
 * Tests the upload half of TDM_SYNC against the back office fixture's server. reverseSync sends
 * shifts, receipts, open orders, journals, scripts, bookings and status values, and sync_cassa
 * sends cash documents. Each accepted record gets the back office's id in idlink or idlink_online.
 * The fixture builds the structure, then clears the recorded requests so each test reads only its
 * own traffic through sent(), names(), field() and member_names(). Faults on the server (error
 * pages, garbage, cut answers, delays) check that a record is marked only after a readable answer,
 * and upload_while_changing changes rows while a request is held.
 */
#include "BackofficeTest.h"
#include "Journals.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <thread>

// What the workstation made goes to the back office once, marked with the
// back office's ids.
class Upload : public BackofficeTest
{
protected:
    // baseStructure must succeed before any upload, and its own requests are then cleared so
    // sent() counts only the test's traffic.
    void SetUp() override
    {
        BackofficeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sync = std::make_unique<TDM_SYNC>(ctx(), *http);
        ASSERT_TRUE(sync->baseStructure(db()));
        server.clear_requests();
    }
    void TearDown() override
    {
        sync.reset();
        BackofficeTest::TearDown();
    }
    // Fails the test with the driver's error text when a statement does not run. An ASSERT in a
    // void helper only leaves the helper, so callers wrap make_day in ASSERT_NO_FATAL_FAILURE.
    void exec(const QString& statement, const QVariantList& values = {})
    {
        QString error;
        ASSERT_TRUE(sql::exec(db(), statement, values, &error)) << error.toStdString();
    }
    QVariant value(const QString& statement, const QVariantList& values = {}) { return sql::scalar(db(), statement, values); }
    // The requests of one upload kind as (field names, the fields).
    QList<QJsonArray> sent(const QString& kind)
    {
        // A request belongs to a kind when its first field pair has the kind as its second
        // element, as in ("type", "d_order").
        QList<QJsonArray> found;
        for (const QJsonValue& r : server.requests()) {
            const QJsonArray fields = r.toObject().value("fields").toArray();
            if (!fields.isEmpty() && fields.at(0).toArray().at(1).toString() == kind)
                found << fields;
        }
        return found;
    }
    // Returns the first element of each pair: the field names in the order they were sent.
    static QStringList names(const QJsonArray& fields)
    {
        QStringList list;
        for (const QJsonValue& f : fields)
            list << f.toArray().at(0).toString();
        return list;
    }
    // Returns the value of the first pair with this name, or an empty string when none matches, so
    // a missing field fails a comparison instead of crashing.
    static QString field(const QJsonArray& fields, const QString& name)
    {
        for (const QJsonValue& f : fields)
            if (f.toArray().at(0).toString() == name)
                return f.toArray().at(1).toString();
        return {};
    }
    // QJsonObject keeps keys sorted, so the written order is recovered from the raw text. The
    // helper strips the braces, splits on "," between quoted values, and keeps what precedes ":".
    // For {"id":"1","x":"2"} that gives id, x. It holds only while every value is a string that
    // contains neither separator.
    static QStringList member_names(const QString& json)
    {
        // The members in the order they were written.
        QStringList list;
        const QString body = json.mid(1, json.size() - 2);
        for (const QString& pair : body.split("\",\""))
            list << pair.section("\":\"", 0, 0).remove('"');
        return list;
    }
    void make_day()
    {
        // Builds one open shift with a CR LF note and four orders on it. 10 is closed with one
        // line; 11 is closed with one line and two payment-type rows; 12 is open with one line; 13
        // is closed with no lines.
        exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed, note) VALUES "
             "(1, '2026-12-15 09:00:00', 1, 1, 1, 0, 'утро\r\nвечер')");
        exec("INSERT INTO d_order (id, idout, creationdt, dtclose, changeid, employeeid, totalsum, sumfromclient, paymentid, "
             "closed, printed, idautomated_point, wpid) VALUES "
             "(10, 1, '2026-12-15 10:00:00', '2026-12-15 10:30:00', 1, 1, 500, 500, 1, 1, 1, 1, 1), "
             "(11, 2, '2026-12-15 11:00:00', '2026-12-15 11:30:00', 1, 1, 300, 300, 0, 1, 1, 1, 1), "
             "(12, 3, '2026-12-15 12:00:00', NULL, 1, 1, 200, 0, 0, 0, 0, 1, 1), "
             "(13, 4, '2026-12-15 12:30:00', '2026-12-15 12:40:00', 1, 1, 0, 0, 1, 1, 1, 1, 1)");
        exec("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum, dt) VALUES "
             "(10, 5, 2, 250, 500, 500, '2026-12-15 10:01:00'), (11, 5, 1, 300, 300, 300, '2026-12-15 11:01:00'), "
             "(12, 6, 1, 200, 200, 200, '2026-12-15 12:01:00')");
        exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum, sum_client, isgroup) VALUES (11, 1, 100, 100, 0), (11, 2, 200, 200, 1)");
    }

    // An upload on a worker thread, its first document held 1.5 s at the back
    // office; `change` runs once that document has been read and is on its way.
    bool upload_while_changing(const std::function<void()>& change)
    {
        // Holds the first recieveDoc request for 1500 ms, once.
        EXPECT_TRUE(server.fault("/front/php_local/recieveDoc.php", "delay", 1500, 1));
        bool uploaded = false;
        std::thread upload([&] {
            // The worker opens its own connections, since a Qt SQL connection may be used only in
            // the thread that created it.
            auto own = base().ConnectSync();
            auto logs = base().ConnectSyncLogs();
            TDM_SYNC worker(ctx(), *http);
            uploaded = worker.reverseSync(own->db(), logs->db());
        });
        // The back office logs a request as it arrives, before the delay.
        QElapsedTimer waited;
        waited.start();
        // Polls every 20 ms, for up to 20 s, until the server has logged the request, so change()
        // runs while that request is held.
        while (!server.request_paths().contains("/front/php_local/recieveDoc.php") && waited.elapsed() < 20000)
            QThread::msleep(20);
        change();
        // The join must come before clear_requests and before uploaded is read, so the worker's
        // requests and its result are complete.
        upload.join();
        server.clear_requests();
        return uploaded;
    }

    std::unique_ptr<TDM_SYNC> sync;
};
ZERIMO_ON_BOTH_ENGINES(Upload);

TEST_P(Upload, ShiftsReceiptsAndOpenOrdersGoOutOnce)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // After one run, the shift, both receipts with lines and the open order carry back-office ids,
    // and dt_send is set.
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_FALSE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());
    EXPECT_FALSE(value("SELECT idlink FROM d_order WHERE id = 10").isNull());
    EXPECT_FALSE(value("SELECT idlink FROM d_order WHERE id = 11").isNull());
    EXPECT_TRUE(value("SELECT idlink FROM d_order WHERE id = 13").isNull()) << "a receipt without lines is never sent";
    EXPECT_FALSE(value("SELECT idlink_online FROM d_order WHERE id = 12").isNull());
    EXPECT_FALSE(base().get_option("dt_send").isEmpty());

    const QList<QJsonArray> shifts = sent("d_changes");
    ASSERT_EQ(shifts.size(), 1);
    // The test fixes the member order of the shift's value.
    EXPECT_EQ(member_names(field(shifts[0], "value")),
              (QStringList{"id", "employee_id", "dt_open", "dt_closed", "closed", "idautomated_point", "note", "id_workplace"}));
    // The note's CR LF is sent as <br>; an open shift's dt_closed is a fixed placeholder on MySQL
    // and empty on the other engine.
    EXPECT_TRUE(field(shifts[0], "value").contains("утро<br>вечер"));
    EXPECT_TRUE(field(shifts[0], "value").contains(mysql() ? "\"dt_closed\":\"0001-01-01 00:00:01\"" : "\"dt_closed\":\"\""));

    const QList<QJsonArray> receipts = sent("d_order");
    ASSERT_EQ(receipts.size(), 2);
    // Receipt 10 has one payment type and no t_order_price_type entries. Receipt 11 has two,
    // numbered from 0 and followed by their count, as items are by item_count.
    EXPECT_EQ(names(receipts[0]), (QStringList{"type", "value", "item0", "item_count"})) << "one payment type: no split";
    EXPECT_EQ(names(receipts[1]), (QStringList{"type", "value", "item0", "item_count", "t_order_price_type0",
                                               "t_order_price_type1", "type_price_count"}));
    EXPECT_EQ(member_names(field(receipts[0], "value")),
              (QStringList{"id", "id_out", "parent_id", "creation_dt", "change_id", "employee_id", "client_id", "object_id",
                           "payment_id", "service_percent", "service_sum", "discount_percent", "discount_sum", "dt_close",
                           "guest_count", "note", "printed", "closed", "total_sum", "sum_from_client", "idautomated_point",
                           "wp_id", "emp_pay", "ofd_number", "cash_type", "discount_id"}));
    EXPECT_EQ(member_names(field(receipts[0], "item0")),
              (QStringList{"id", "parent_id", "item_id", "sum", "count", "price", "dt", "printed", "printer_id", "complex",
                           "note", "service_sum", "discount_sum", "measure_id", "coocked", "sale_sum"}));
    // change_id carries the shift's back-office idlink, not its local id 1.
    EXPECT_TRUE(field(receipts[0], "value").contains("\"change_id\":\"" + value("SELECT idlink FROM d_changes WHERE id = 1").toString() + "\""))
        << "the shift's back-office id";
    // The open order 12 goes as d_order_online, not as d_order.
    EXPECT_EQ(sent("d_order_online").size(), 1);

    // Nothing new: nothing goes out again.
    server.clear_requests();
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_TRUE(sent("d_order").isEmpty());
    EXPECT_TRUE(sent("d_changes").isEmpty());

    // A changed receipt (its mark cleared) goes again and keeps its id.
    const QString id = value("SELECT idlink FROM d_order WHERE id = 10").toString();
    // Clearing idlink queues receipt 10 again; the answer carries the same id, so the mark comes
    // back unchanged.
    exec("UPDATE d_order SET idlink = NULL WHERE id = 10");
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_EQ(value("SELECT idlink FROM d_order WHERE id = 10").toString(), id);
}

// A receipt or an open order goes out only with its shift's back-office id:
// while the shift is refused (an error page), they wait, and once the shift
// is accepted every one of them arrives once, tied to it.
TEST_P(Upload, DocumentsOfAShiftTheBackOfficeRefusedWaitForIt)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Only the first recieveDoc request, the shift's, gets status 500.
    ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", "status500", 0, 1)); // the shift's request
    EXPECT_FALSE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_EQ(server.arrivals("d_changes").size(), 0);
    // Reads change_id out of the JSON sent as the value field.
    const auto change_id = [](const QString& json) {
        return QJsonDocument::fromJson(json.toUtf8()).object().value("change_id").toString();
    };
    // Any receipt or open order sent during the refused run must already carry a shift id, and
    // none may be marked.
    for (const char* kind : {"d_order", "d_order_online"})
        for (const QJsonArray& request : sent(kind))
            EXPECT_FALSE(change_id(field(request, "value")).isEmpty()) << kind << " went out without its shift";
    EXPECT_EQ(value("SELECT count(*) FROM d_order WHERE idlink IS NOT NULL OR idlink_online IS NOT NULL").toInt(), 0);

    ASSERT_TRUE(server.clear_faults());
    // With the fault cleared, the shift goes once, and both receipts and the open order each
    // arrive once, tied to the shift's back-office id.
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    const QJsonArray shifts = server.documents("d_changes");
    ASSERT_EQ(shifts.size(), 1);
    const QString shift = shifts[0].toObject()["id"].toVariant().toString();
    const QJsonArray receipts = server.documents("d_order");
    ASSERT_EQ(receipts.size(), 2);
    for (const QJsonValue& r : receipts)
        EXPECT_EQ(r.toObject()["record"].toObject()["value"].toObject()["change_id"].toString(), shift);
    EXPECT_EQ(server.arrivals("d_order").size(), 2) << "each receipt arrived once";
    const QJsonArray open = server.documents("d_order_online");
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].toObject()["record"].toObject()["value"].toObject()["change_id"].toString(), shift);
    EXPECT_EQ(server.arrivals("d_order_online").size(), 1);
}

// An open order changed on the screen while its upload waits for the answer
// is not marked as sent: the change goes out with the next run.
TEST_P(Upload, AnOrderChangedDuringItsUploadIsSentAgain)
{
    // The shift already has idlink 77, so only the open order 12 is uploaded.
    exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed, idlink) VALUES "
         "(1, '2026-12-15 09:00:00', 1, 1, 1, 0, '77')");
    exec("INSERT INTO d_order (id, idout, creationdt, changeid, employeeid, totalsum, closed, printed, idautomated_point, wpid) "
         "VALUES (12, 3, '2026-12-15 12:00:00', 1, 1, 200, 0, 0, 1, 1)");
    exec("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum, dt) VALUES (12, 6, 1, 200, 200, 200, "
         "'2026-12-15 12:01:00')");
    // The waiter adds a line while the order is on its way.
    const bool uploaded = upload_while_changing([&] {
        // While the server holds the request, this adds a second line, raises totalsum to 350 and
        // clears idlink_online.
        exec("INSERT INTO t_order (orderid, itemid, quantity, price, sum, salesum, dt) VALUES (12, 5, 1, 150, 150, 150, "
             "'2026-12-15 12:05:00')");
        exec("UPDATE d_order SET totalsum = 350, idlink_online = NULL WHERE id = 12");
    });
    EXPECT_TRUE(uploaded);
    // The run succeeds, yet the order stays unmarked because it changed after it was read.
    EXPECT_TRUE(value("SELECT idlink_online FROM d_order WHERE id = 12").isNull()) << "the change is still to be sent";

    server.clear_requests();
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_FALSE(value("SELECT idlink_online FROM d_order WHERE id = 12").isNull());
    const QList<QJsonArray> again = sent("d_order_online");
    ASSERT_EQ(again.size(), 1);
    // The next run sends the new state: a total of 350 and two lines.
    EXPECT_TRUE(field(again[0], "value").contains("\"total_sum\":\"350\"")) << field(again[0], "value").toStdString();
    EXPECT_EQ(field(again[0], "item_count"), "2");
}

TEST_P(Upload, AShiftClosedDuringItsUploadIsSentAgain)
{
    exec("INSERT INTO d_changes (id, dtopen, employeeid, idautomated_point, idworkplace, closed) VALUES "
         "(1, '2026-12-15 09:00:00', 1, 1, 1, 0)");
    const bool uploaded = upload_while_changing(
        [&] { exec("UPDATE d_changes SET closed = 1, dtclosed = '2026-12-15 23:00:00' WHERE id = 1"); });
    EXPECT_TRUE(uploaded);
    EXPECT_TRUE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull()) << "the close is still to be sent";

    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_FALSE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());
    const QJsonArray kept = server.documents("d_changes");
    // The back office keeps one document for the shift, now with closed set to 1.
    ASSERT_EQ(kept.size(), 1) << "the same shift, sent twice";
    EXPECT_EQ(kept[0].toObject()["record"].toObject()["closed"].toString(), "1");
}

TEST_P(Upload, JournalsScriptsAndCashDocuments)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Type 1 entries are sent and the type 15 entry stays local, so only one z_logs row gets an
    // idlink. The CR LF in the first entry goes out as " - ".
    ctx().journals().journal("Счет сохранен\r\nстрока", 1);
    ctx().journals().journal("Кассир : Вход - Анна", 15);
    // The script holds a quote, CR LF, a tab and a semicolon; logs0 is expected to carry them in
    // the #_N_ form checked below.
    exec("INSERT INTO s_scripts (id, name, script, dtedit) VALUES (1, 'check', ?, '2026-12-15 09:00:00')",
         {"if a = 'x' then\r\n\tb := 1;"});
    exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted, note) VALUES "
         "(1, '2026-12-15 09:30:00', 1000, 1, 1, 1, 0, 'размен')");
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    // sync_cassa sends the cash income; on acceptance, conducted becomes 1 and idlink is set.
    ASSERT_TRUE(sync->sync_cassa(db()));

    EXPECT_EQ(sql::scalar(base().dbLogs(), "SELECT count(*) FROM z_logs WHERE idlink IS NOT NULL").toInt(), 1)
        << "interface entries stay local";
    const QList<QJsonArray> logs = sent("z_logs");
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(field(logs[0], "logs0").contains("Счет сохранен - строка"));

    const QList<QJsonArray> scripts = sent("s_scripts");
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(field(scripts[0], "logs0").contains("if a = #_39_x#_39_ then#_13_#_10_#_9_b := 1#_59_"))
        << field(scripts[0], "logs0").toStdString();
    EXPECT_FALSE(value("SELECT idlink FROM s_scripts WHERE id = 1").isNull());

    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 1").toInt(), 1);
    EXPECT_FALSE(value("SELECT idlink FROM d_cash_income WHERE id = 1").isNull());
}

// Bookings go out once each: the back office's id marks them, a second run
// sends nothing, and an edit of a sent booking is not sent again.
TEST_P(Upload, BookingsGoOutOnceByTheirIdentity)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Two bookings at one point; the second ends after midnight, and its dtend must be sent as
    // written.
    exec("INSERT INTO s_journal (id, dtstart, dtend, dt_j, authorid, employeeid, objectid, clientid, note, color, idap) VALUES "
         "(1, '2026-12-15 12:00:00', '2026-12-15 13:00:00', '2026-12-15 00:00:00', 1, -1, 12, 21, 'у окна', 'clGray', 1), "
         "(2, '2026-12-15 23:00:00', '2026-12-16 01:00:00', '2026-12-15 00:00:00', 1, 11, -1, 22, '', '$00563412', 1)");
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    const QList<QJsonArray> first = sent("s_journal");
    ASSERT_EQ(first.size(), 1);
    // Both bookings go in one s_journal request with item_count 2.
    EXPECT_EQ(field(first[0], "item_count"), "2");
    EXPECT_TRUE(field(first[0], "logs1").contains("\"dtend\":\"2026-12-16 01:00:00\"")) << field(first[0], "logs1").toStdString();
    EXPECT_EQ(value("SELECT COUNT(*) FROM s_journal WHERE idlink IS NOT NULL").toInt(), 2);

    server.clear_requests();
    // Editing a booking that already has an idlink does not queue it again.
    exec("UPDATE s_journal SET note = 'у окна, двое' WHERE id = 1");
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_TRUE(sent("s_journal").isEmpty());
    // Sent again by a workstation that lost its marks, they stay two records.
    exec("UPDATE s_journal SET idlink = NULL");
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_EQ(sent("s_journal").size(), 1);
    // The resend goes in one request, and the server still holds two bookings instead of four.
    EXPECT_EQ(server.documents("s_journal").size(), 2);
}

// The life of cash documents: sent until accepted, refused ones kept with
// the reason and never sent again, accepted ones aged and cleaned after a
// month, unsent ones never cleaned.
TEST_P(Upload, CashDocumentsAreSentUntilAcceptedAndOnlyAcceptedOnesAreCleanedUp)
{
    // Ages are measured from the real current time, not from ctx().clock().
    const auto moment = [](int days_ago) { return QDateTime::currentDateTime().addDays(-days_ago).toString("yyyy-MM-dd HH:mm:ss"); };
    // The last shift closed ten days ago; accepted documents dated before that close age to 10,
    // later ones stay 1.
    exec("INSERT INTO d_changes (id, dtopen, dtclosed, closed, idautomated_point, idworkplace) VALUES (1, ?, ?, 1, 1, 1)",
         {moment(11), moment(10)});
    const auto income = [&](int id, int days_ago, double amount, int conducted) {
        exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted) VALUES (?, ?, ?, 1, 1, 1, ?)",
             {id, moment(days_ago), amount, conducted});
    };
    income(1, 60, 500, 10); // accepted two months ago: cleaned
    income(2, 60, 700, 0);  // never accepted, two months old: kept and sent
    income(3, 12, 300, 1);  // accepted before the last shift closed: aged to 10
    income(4, 2, 900, 1);   // accepted since: stays 1
    // Outcome 5 is unsent with amount 0, and the back office refuses it.
    exec("INSERT INTO d_cash_outcome (id, dt, amount, cashid, employeeid, type_inout, conducted) VALUES (5, ?, 0, 1, 1, 1, 0)",
         {moment(1)});

    // conducted codes here are 0 unsent, 1 accepted, 10 aged and 11 refused. After the run, 1 is
    // deleted, 2 is accepted, 3 is aged, 4 is unchanged, and 5 is refused with the reason in note.
    EXPECT_FALSE(sync->sync_cassa(db())) << "a refused document makes the run's result an error";
    EXPECT_EQ(value("SELECT count(*) FROM d_cash_income WHERE id = 1").toInt(), 0);
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 2").toInt(), 1);
    EXPECT_FALSE(value("SELECT idlink FROM d_cash_income WHERE id = 2").isNull());
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 3").toInt(), 10);
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 4").toInt(), 1);
    EXPECT_EQ(value("SELECT conducted FROM d_cash_outcome WHERE id = 5").toInt(), 11);
    EXPECT_EQ(value("SELECT note FROM d_cash_outcome WHERE id = 5").toString(), "Сумма документа должна быть больше нуля");

    server.clear_requests();
    // Refused documents are not sent again, so the second run sends nothing and succeeds.
    EXPECT_TRUE(sync->sync_cassa(db()));
    EXPECT_FALSE(server.request_paths().contains("/company/ajax.php")) << "nothing is left to send";
}

// An "ok" whose document cannot be read leaves the local document as it was,
// to be sent again, instead of emptying its amount and state.
TEST_P(Upload, AnUnreadableAcceptanceChangesNothingAndTheDocumentGoesAgain)
{
    exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted, note) VALUES "
         "(1, '2026-12-15 09:30:00', 1000, 1, 1, 1, 0, 'размен')");
    // Only the first ajax.php answer is cut, so the acceptance carries no readable document.
    ASSERT_TRUE(server.truncate("/company/ajax.php", 12, 1)); // "ok\n<id>\n{" and no more
    // The run fails, and the row keeps its amount, conducted, note and null idlink.
    EXPECT_FALSE(sync->sync_cassa(db()));
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 1").toInt(), 0);
    EXPECT_DOUBLE_EQ(value("SELECT amount FROM d_cash_income WHERE id = 1").toDouble(), 1000);
    EXPECT_EQ(value("SELECT note FROM d_cash_income WHERE id = 1").toString(), "размен");
    EXPECT_TRUE(value("SELECT idlink FROM d_cash_income WHERE id = 1").isNull());

    // The untouched second answer accepts the resent document, and the server still holds one
    // cash_add.
    EXPECT_TRUE(sync->sync_cassa(db()));
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 1").toInt(), 1);
    EXPECT_EQ(server.documents("cash_add").size(), 1) << "the resend is the same document";
}

// A record the back office did not answer with its id is sent again next
// run, and the run says it did not do all it should.
TEST_P(Upload, ARecordWithoutItsIdMakesTheUploadAnError)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Each fault hits only the shift's request; in every case the run fails and the shift stays
    // unmarked.
    for (const char* kind : {"status500", "wrong_types", "missing_markers", "garbage"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", kind, 0, 1)); // the shift's answer
        EXPECT_FALSE(sync->reverseSync(db(), base().dbLogs()));
        EXPECT_TRUE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());
        ASSERT_TRUE(server.clear_faults());
    }
    EXPECT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_FALSE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());
    EXPECT_EQ(server.documents("d_changes").size(), 1);
}

// A document the back office did not answer (a failed request, an error
// page, a broken answer, no internet) stays to be sent, and the run says it
// did not do all it should.
TEST_P(Upload, ACashDocumentWithoutAnAnswerMakesTheRunAnError)
{
    exec("INSERT INTO d_cash_income (id, dt, amount, cashid, employeeid, type_inout, conducted, note) VALUES "
         "(1, '2026-12-15 09:30:00', 1000, 1, 1, 1, 0, 'размен')");
    // Four bad answers from ajax.php and one failed connectivity check on inet_status.php.
    const struct
    {
        const char* path;
        const char* kind;
    } cases[] = {
        {"/company/ajax.php", "status500"},
        {"/company/ajax.php", "refuse"},
        {"/company/ajax.php", "garbage"},
        {"/company/ajax.php", "unknown_names"},
        {"/front/php_local/inet_status.php", "status500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.kind);
        ASSERT_TRUE(server.fault(c.path, c.kind, 0, 1));
        // Each case must fail the run and leave conducted 0 and idlink null.
        EXPECT_FALSE(sync->sync_cassa(db()));
        EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 1").toInt(), 0);
        EXPECT_TRUE(value("SELECT idlink FROM d_cash_income WHERE id = 1").isNull());
        ASSERT_TRUE(server.clear_faults());
    }
    // A clean run then accepts the document once.
    EXPECT_TRUE(sync->sync_cassa(db()));
    EXPECT_EQ(value("SELECT conducted FROM d_cash_income WHERE id = 1").toInt(), 1);
    EXPECT_EQ(server.documents("cash_add").size(), 1);
}

// Status values are marked sent up to the newest one sent: one written while
// the request was under way (older than the answer) still goes out.
TEST_P(Upload, AStatusValueWrittenDuringItsUploadGoesOutNextTime)
{
    exec("INSERT INTO s_front_status (apid, wpid, key_name, key_value, dtedit) VALUES "
         "(1, 1, 'printer', 'ok', '2026-12-15 09:00:00'), (1, 1, 'drawer', 'closed', '2026-12-15 09:05:00')");
    // The first run sends both rows and stores the newer dtedit as the s_front_status marker.
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_EQ(base().get_option("s_front_status"), "2026-12-15 09:05:00");
    // Written after the rows were read, before the answer came.
    exec("INSERT INTO s_front_status (apid, wpid, key_name, key_value, dtedit) VALUES (1, 1, 'fiscal', 'error', '2026-12-15 09:06:00')");
    server.clear_requests();
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    const QList<QJsonArray> status = sent("s_front_status");
    ASSERT_EQ(status.size(), 1);
    // An item_count of 1 shows the rows already sent were not repeated.
    EXPECT_EQ(field(status[0], "item_count"), "1");
    EXPECT_TRUE(field(status[0], "value0").contains("fiscal"));
}

TEST_P(Upload, AnUnreachableBackOfficeEndsTheRunWithoutMarks)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Two failed checks: the shift is tried again at once and goes out.
    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "status500", 0, 2));
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_FALSE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());

    // Clears every mark and dt_send so the second part starts with nothing sent.
    exec("UPDATE d_changes SET idlink = NULL");
    exec("UPDATE d_order SET idlink = NULL, idlink_online = NULL");
    base().set_option("dt_send", "");
    // Counts the attempt lines already logged, so only this run's attempts are measured.
    const qsizetype earlier = ctx().diag_log().lines().filter("Попытка отправки ").size();
    ASSERT_TRUE(server.fault("/front/php_local/inet_status.php", "status500"));
    EXPECT_FALSE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_TRUE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());
    EXPECT_EQ(base().get_option("dt_send"), "");
    // Four attempt lines are logged before the run gives up, with no marks and dt_send still
    // empty.
    EXPECT_EQ(ctx().diag_log().lines().filter("Попытка отправки ").size() - earlier, 4) << "the fourth miss ends the run";
}

TEST_P(Upload, AGarbledAnswerMarksNothing)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    ctx().journals().journal("one", 1);
    ctx().journals().journal("two", 1);
    // Every recieveDoc answer is garbage, so nothing may be marked; the run's result is not
    // checked.
    ASSERT_TRUE(server.fault("/front/php_local/recieveDoc.php", "garbage"));
    sync->reverseSync(db(), base().dbLogs());
    EXPECT_EQ(sql::scalar(base().dbLogs(), "SELECT count(*) FROM z_logs WHERE idlink IS NOT NULL").toInt(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM d_order WHERE idlink IS NOT NULL OR idlink_online IS NOT NULL").toInt(), 0);
    EXPECT_TRUE(value("SELECT idlink FROM d_changes WHERE id = 1").isNull());

    ASSERT_TRUE(server.clear_faults());
    // Both journal entries go again and are marked.
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    EXPECT_EQ(sql::scalar(base().dbLogs(), "SELECT count(*) FROM z_logs WHERE idlink IS NOT NULL").toInt(), 2)
        << "sent again and marked once the back office answers";

}

// An answer cut short inside the back-office id ("1" of "12;") must not link
// the shift to another document: it is sent again and linked to the one kept.
TEST_P(Upload, AnAnswerCutShortInsideTheIdLinksNothing)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    // Twelve journal entries push the back office's ids to two digits, so cutting an answer after
    // one byte leaves a plausible wrong id.
    for (int i = 0; i < 12; ++i) // the back office's ids reach two digits
        ctx().journals().journal(QStringLiteral("строка %1").arg(i), 1);
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    exec("INSERT INTO d_changes (id, dtopen, dtclosed, employeeid, idautomated_point, idworkplace, closed) VALUES "
         "(2, '2026-12-15 20:00:00', '2026-12-15 23:00:00', 1, 1, 1, 1)");
    // The next recieveDoc answer is cut to its first byte; shift 2 must stay unmarked.
    ASSERT_TRUE(server.truncate("/front/php_local/recieveDoc.php", 1, 1));
    sync->reverseSync(db(), base().dbLogs());
    EXPECT_TRUE(value("SELECT idlink FROM d_changes WHERE id = 2").isNull());

    ASSERT_TRUE(server.clear_faults());
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    QStringList kept;
    // Keeps the ids of server documents whose local_id begins with "2@", which is local shift 2.
    // Exactly one must exist, its id must have at least two digits, and shift 2's idlink must
    // equal it.
    for (const QJsonValue& d : server.documents("d_changes"))
        if (d.toObject()["local_id"].toVariant().toString().startsWith("2@"))
            kept << d.toObject()["id"].toVariant().toString();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_GE(kept.first().size(), 2);
    EXPECT_EQ(value("SELECT idlink FROM d_changes WHERE id = 2").toString(), kept.first());
}

TEST_P(Upload, APaidReceiptIsFoundForAReturn)
{
    ASSERT_NO_FATAL_FAILURE(make_day());
    ASSERT_TRUE(sync->reverseSync(db(), base().dbLogs()));
    const QDateTime paid(QDate(2026, 12, 15), QTime(10, 30));
    // Looks up receipt number 1 closed at that moment; header field 1 is the number, and line
    // field 5 is the item id.
    const TDM_SYNC::ReturnReceipt found = sync->return_lookup(db(), paid, true, "1");
    EXPECT_TRUE(found.error.isEmpty()) << found.error.toStdString();
    EXPECT_EQ(found.header.value(1), "1");
    ASSERT_EQ(found.lines.size(), 1);
    EXPECT_EQ(found.lines[0].value(5), "5") << "item id";

    // Number 999 does not exist, and number 2 (order 11) was paid with two payment types, so each
    // lookup returns its error text.
    EXPECT_EQ(sync->return_lookup(db(), paid, true, "999").error, "Счет с таким номером и датой не найден!");
    EXPECT_EQ(sync->return_lookup(db(), paid, true, "2").error,
              "Данный счет был оплачен смешанным типом оплаты... Возврат невозможен.");
}

TEST_P(Upload, UsageStatisticsReachTheBackOffice)
{
    exec("INSERT INTO p_interface_statistic (interface, interface_name, lastaction) VALUES (2, 'Кассир', '2026-12-15 09:00:00')");
    // On failure, the last 600 characters of the diagnostic log are printed.
    EXPECT_TRUE(sync->send_statistics(db(), "Dec 15 2026 09:00:00")) << ctx().diag_log().lines().join("\n").right(600).toStdString();
    const QJsonArray stored = server.documents("statistic");
    ASSERT_EQ(stored.size(), 1);
    // The stored document must contain the interface name.
    EXPECT_TRUE(QJsonDocument(stored.at(0).toObject()).toJson().contains("Кассир"));
}
