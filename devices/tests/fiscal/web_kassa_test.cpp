/*
 * Tests the Web-Kassa register against the build's emulated client library, and each test runs on
 * both database engines. The fixture selects the register as the workplace's kind 99 and points it
 * at the plugin folder. Tests then act through registers() and check two things: the documents the
 * emulator holds, read through the library's own entry points, and the order-to-fiscal-number rows
 * in d_ofd_numbers. A fault is set with Emulator_SetFault before the action it should affect.
 */
#include "FiscalFixture.h"

#include "StringArrayPlugin.h"
#include "WebKassaRegister.h"
#include "texts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The Web-Kassa service through the emulated client library of the build.
class WebKassa : public FiscalDbTest
{
protected:
    // Stops early when the database fixture skipped or failed fatally, so no register settings are
    // changed on a broken setup.
    void SetUp() override
    {
        FiscalDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Kind 99 makes Web-Kassa the register that print_fiscal_receipt, FR_money and the reports
        // go through.
        app().workplace().which_fr_use = 99;
        // The register loads its library from this folder; WithoutTheLibrary points it elsewhere
        // to make loading fail.
        web_kassa().set_library_folders({QStringLiteral(ZERIMO_PLUGIN_DIR)});
    }

    WebKassaRegister& web_kassa() { return registers().web_kassa(); }

    // Loads the library separately from the plugin folder and calls one entry point with a JSON
    // object, adding the data folder as program_folder. A failed load or call counts as a test
    // failure and returns an empty object, so the caller reads empty values rather than crashing.
    QJsonObject call(const QString& entry, QJsonObject args = {})
    {
        QString error;
        auto plugin = StringArrayPlugin::load(WebKassaRegister::kLibrary, {QStringLiteral(ZERIMO_PLUGIN_DIR)}, &error);
        EXPECT_TRUE(plugin) << error.toStdString();
        if (!plugin)
            return {};
        args.insert("program_folder", app().paths().data_dir);
        QJsonObject result;
        EXPECT_TRUE(plugin->invoke(entry, args, &result, &error)) << error.toStdString();
        return result;
    }
    // Sets the emulator's fault mode, an optional text and how many requests it applies to;
    // fault("") is used afterwards to let requests through again.
    void fault(const QString& mode, const QString& text = {}, int count = 1)
    {
        call("Emulator_SetFault", {{"mode", mode}, {"text", text}, {"count", count}});
    }
    // The documents the service holds.
    QJsonArray documents() { return call("Emulator_State").value("documents").toArray(); }
    QJsonObject receipt(int i) { return documents().at(i).toObject(); }
    // Joins d_ofd_numbers, in insertion order, into "order:ofd_number:cash_type" entries separated
    // by commas. One string comparison then checks both the content and that only one row was
    // written. With no rows the result is an empty string.
    QString ofd_numbers()
    {
        QStringList out;
        QSqlQuery q(db());
        q.exec("SELECT order_id, ofd_number, cash_type FROM d_ofd_numbers ORDER BY id");
        while (q.next())
            out << q.value(0).toString() + ':' + q.value(1).toString() + ':' + q.value(2).toString();
        return out.join(',');
    }
};

TEST_P(WebKassa, SaleSendsTheOrdersOwnNumberPositionsAndItsPayment)
{
    // An order with a higher number exists: the receipt's number is still its own.
    add_order({.idout = 500, .sum_from_client = 300, .lines = {{12, 1, 300}}});
    // The receipt's external number is this order's idout, 101, followed by the clock time, giving
    // 1012026-03-14 12:30:05, even though order 500 also exists.
    const int order = add_order({.idout = 101, .sum_from_client = 2500, .lines = {{10, 1, 1500}, {12, 2, 300}}});

    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    ASSERT_EQ(documents().size(), 1);
    const QJsonObject r = receipt(0);
    EXPECT_EQ(r.value("kind").toString(), "sale");
    EXPECT_EQ(r.value("external").toString(), "1012026-03-14 12:30:05");
    const QJsonArray positions = r.value("positions").toArray();
    ASSERT_EQ(positions.size(), 2);
    const QJsonObject borsch = positions.at(0).toObject();
    EXPECT_EQ(borsch.value("OperationType").toInt(), 2);
    EXPECT_EQ(borsch.value("ExternalCheckNumber").toString(), "1012026-03-14 12:30:05");
    EXPECT_EQ(borsch.value("PositionName").toString(), "Борщ");
    EXPECT_EQ(borsch.value("Count").toString(), "1");
    EXPECT_EQ(borsch.value("Price").toString(), "1500");
    EXPECT_EQ(borsch.value("Tax").toString(), "160.71"); // 1500 / 112 * 12
    EXPECT_EQ(borsch.value("TaxType").toString(), "100");
    EXPECT_EQ(borsch.value("SectionCode").toString(), "1");
    EXPECT_EQ(borsch.value("CustomerEmail").toString(), "");
    EXPECT_FALSE(borsch.value("IsStorno").toBool());
    EXPECT_EQ(positions.at(1).toObject().value("Count").toString(), "2");
    // One cash part of 2100, the positions' total of 1500 + 2 × 300, not the 2500 the client
    // handed over.
    EXPECT_EQ(r.value("payments").toArray(),
              (QJsonArray{QJsonObject{{"Sum", "2100"}, {"CheckPaymentType", "0"}}}));

    EXPECT_EQ(ofd_numbers(), QString::number(order) + ':' + r.value("fiscal_number").toString() + ":web_kassa");
    EXPECT_EQ(base().get_option("web_kassa_last_time"), "2026-03-14 13:00:00");
}

TEST_P(WebKassa, DiscountAndServiceGoWithTheirPositions)
{
    const int order = add_order({.sum_from_client = 1500,
                                 .service_percent = 10, .service_sum = 150,
                                 .discount_percent = 10, .discount_sum = 150,
                                 .lines = {{10, 1, 1500}}});
    // The discount and service sums are also written to the t_order row; the single position then
    // carries them as Discount and Markup of 150 each.
    exec("UPDATE t_order SET discountsum = 150, servicesum = 150 WHERE orderid = ?", {order});

    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    const QJsonObject p = receipt(0).value("positions").toArray().at(0).toObject();
    EXPECT_EQ(p.value("Discount").toString(), "150");
    EXPECT_EQ(p.value("Markup").toString(), "150");
}

TEST_P(WebKassa, AReturnSendsOnlyItsNegativeRowsAndOnePart)
{
    // A return order with one row of -1 borsch and one positive row. Only the negative row is
    // sent: count 1, operation type 3 instead of the sale's 2, and a single cash part of 1500.
    const int order = add_order({.idout = 102, .paymentid = 1, .lines = {{10, -1, 1500}, {12, 1, 300}}, .total = -1500});

    ASSERT_EQ(registers().print_fiscal_receipt(order, "return"), "ok");

    const QJsonObject r = receipt(0);
    EXPECT_EQ(r.value("kind").toString(), "return");
    const QJsonArray positions = r.value("positions").toArray();
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.at(0).toObject().value("PositionName").toString(), "Борщ");
    EXPECT_EQ(positions.at(0).toObject().value("OperationType").toInt(), 3);
    EXPECT_EQ(positions.at(0).toObject().value("Count").toString(), "1");
    EXPECT_EQ(r.value("payments").toArray(), (QJsonArray{QJsonObject{{"Sum", "1500"}, {"CheckPaymentType", "0"}}}));
}

TEST_P(WebKassa, MixedPayments)
{
    // One payment split per case; an empty parts array means the receipt must not reach the
    // service.
    struct Case
    {
        const char* name;
        QList<Split> split;
        QJsonArray parts; // empty: not registered
    };
    const QList<Case> cases{
        {"cash and card: two parts", {{1, 1000, 0}, {2, 1100, 1}},
         {QJsonObject{{"Sum", "1000"}, {"CheckPaymentType", "0"}}, QJsonObject{{"Sum", "1100"}, {"CheckPaymentType", "1"}}}},
        {"card and a third type: not registered", {{2, 1000, 1}, {3, 1100, -1}}, {}},
        {"no split at all: not registered", {}, {}},
    };
    // Each case gets its own idout (201, 202, 203), so the manager message can be found by that
    // number.
    int idout = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the shown messages so each case checks only its own.
        port().clear();
        // The emulator keeps the documents of earlier cases, so counts are compared with this
        // starting value.
        const qsizetype before = documents().size();
        const int order = add_order({.idout = ++idout, .sum_from_client = 2100, .paymentid = 0,
                                     .lines = {{10, 1, 1500}, {12, 2, 300}}, .split = c.split});

        EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

        // A split that is not registered still returns "ok". Nothing reaches the service, but a
        // message is shown and one is stored for the manager.
        if (c.parts.isEmpty()) {
            EXPECT_EQ(documents().size(), before);
            EXPECT_EQ(port().shown(), QStringList{"Не фискальный способ оплаты!"});
            // Counted as done, but never silently: the manager and the journal have it.
            EXPECT_EQ(value("SELECT msg FROM z_manage_msg WHERE msg LIKE ?", {"%№ " + QString::number(idout) + " %"}),
                      "Web-Kassa: счет № " + QString::number(idout)
                          + " на сумму 2100 оплачен не фискальным способом оплаты и не зарегистрирован в Web-Kassa");
        } else {
            ASSERT_EQ(documents().size(), before + 1);
            // The new document sits at index before, after those of the earlier cases.
            EXPECT_EQ(receipt(int(before)).value("payments").toArray(), c.parts);
            EXPECT_TRUE(port().shown().isEmpty());
        }
    }
}

TEST_P(WebKassa, ARefusalGivesTheServicesText)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    // The emulator refuses the next request with this text.
    fault("error", "Смена превысила 24 часа");

    // The service's text comes back unchanged as the result, and the screen shows it after a fixed
    // prefix.
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "Смена превысила 24 часа");
    EXPECT_EQ(port().shown(), QStringList{"Ошибка при печати на ФР: Смена превысила 24 часа"});
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_EQ(ofd_numbers(), "");
    EXPECT_EQ(registers().receipt_in_doubt(), -1); // certain: the service does not hold it
}

TEST_P(WebKassa, AReceiptWhoseAnswerWasLostIsRegisteredOnce)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    // The emulator records the receipt, but the client gets no answer.
    fault("lost_answer");

    // The service took it and the answer never came: the service's own record decides.
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    ASSERT_EQ(documents().size(), 1);
    const QString number = receipt(0).value("fiscal_number").toString();
    EXPECT_EQ(ofd_numbers(), QString::number(order) + ':' + number + ":web_kassa");

    // Sent again (a payment rolled back after the service answered): still one receipt.
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    // Printing the same order a second time adds no document to the service.
    EXPECT_EQ(documents().size(), 1);
}

TEST_P(WebKassa, WithoutTheServiceTheReceiptFailsForCertain)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    // Ten requests in a row fail for lack of connection.
    fault("no_internet", {}, 10);

    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "Нет связи с сервером Web-Kassa");
    // While the service cannot be reached, the last document number is -1, meaning unknown rather
    // than zero.
    EXPECT_EQ(registers().last_document_number(), -1);
    // With the fault cleared, the service reports no documents and a last number of 0, so the
    // failed sale was never registered.
    fault("");
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_EQ(registers().last_document_number(), 0);
}

TEST_P(WebKassa, WithoutTheLibrary)
{
    // The data folder holds no library, so loading fails.
    web_kassa().set_library_folders({app().paths().data_dir});
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "Не удалось загрузить библиотеку WEB_Kassa.dll");
    // FR_money reports the failed load as 0.
    EXPECT_EQ(registers().FR_money("in", 100), 0);
    EXPECT_EQ(port().shown().last(), "Не удалось загрузить библиотеку WEB_Kassa.dll");

    // A file of that name that is no library of the program.
    QFile junk(app().paths().data_dir + "/libWEB_Kassa.so");
    // A file with the library's file name but arbitrary contents gives a different error: its
    // first line names the library and is followed by CRLF and more text.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    EXPECT_TRUE(registers().print_fiscal_receipt(order, "sale").startsWith("Ошибка при загрузке библиотеки WEB_Kassa.dll\r\n"));
}

TEST_P(WebKassa, CashMovements)
{
    // 1000.4 reaches the service as a cash-in of 1000, and the call returns 1.
    EXPECT_EQ(registers().FR_money("in", 1000.4), 1);
    EXPECT_EQ(registers().FR_money("out", 400), 1);
    // After 1000 in and 400 out, 600 is held, so a cash-out of 5000 is refused. The call returns
    // 0, the service's text is shown with a Web-Kassa prefix, and no third document is made.
    EXPECT_EQ(registers().FR_money("out", 5000), 0);
    EXPECT_EQ(port().shown(), QStringList{"Web-Kassa: Недостаточно наличных в кассе"});
    ASSERT_EQ(documents().size(), 2);
    EXPECT_EQ(receipt(0).value("kind").toString(), "cash_in");
    EXPECT_EQ(receipt(0).value("sum").toDouble(), 1000);
    EXPECT_EQ(receipt(1).value("kind").toString(), "cash_out");
}

TEST_P(WebKassa, ReportsShowWhatTheServiceAnswered)
{
    QStringList shown;
    // Captures each report as font|size|first line; an empty return means the report printed.
    web_kassa().show_report = [&](const QString& font, double size, const QString& text) {
        shown << font + '|' + QString::number(size) + '|' + text.section('\n', 0, 0);
        return QString();
    };
    bool online = false;
    // While the connection check fails, the X report is refused before any request is sent.
    web_kassa().internet_ok = [&] { return online; };
    EXPECT_EQ(registers().x_report(), "Проверьте интернет соединение!");
    online = true;
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    EXPECT_EQ(registers().x_report(), "ok");
    // With 58 mm paper the report font size drops from 9 to 7, as the captured lines show.
    app().workplace().paper_58 = true;
    EXPECT_EQ(registers().z_report(), "ok");
    EXPECT_EQ(shown, (QStringList{"Courier New|9|X-ОТЧЕТ", "Courier New|7|Z-ОТЧЕТ (закрытие смены)"}));

    // With the service unreachable, its text becomes the result of the X report.
    fault("no_internet", "Сервис недоступен");
    EXPECT_EQ(registers().x_report(), "Сервис недоступен");

    // A non-empty text from show_report counts as a print failure, appended after a fixed header
    // and CRLF.
    web_kassa().show_report = [](const QString&, double, const QString&) { return QStringLiteral("нет принтера"); };
    EXPECT_EQ(registers().x_report(), "Ошибка при печати XZ отчета из Web-Kassa\r\nнет принтера");
}

TEST_P(WebKassa, RegistrationOfTheCashDeskKeepsItsData)
{
    // Registration stores the cash desk data the emulator returns as database options.
    ASSERT_EQ(web_kassa().register_cash_desk(), "ok");
    EXPECT_EQ(base().get_option("web_kassa_factory_number"), "SWK00032685");
    EXPECT_EQ(base().get_option("web_kassa_ink"), "12345");
    EXPECT_EQ(base().get_option("web_kassa_rnk"), "620300145316");
    EXPECT_EQ(base().get_option("web_kassa_domen"), "https://devkkm.webkassa.kz");
    EXPECT_EQ(base().get_option("web_kassa_bin"), "123456789012");
}

TEST_P(WebKassa, TheServiceMemorySettlesInterruptedPayments)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    EXPECT_EQ(registers().last_document_number(), 0);
    ASSERT_EQ(registers().FR_money("in", 500), 1);
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    // The service numbers the cash-in and the sale 1 and 2; find_document looks them up by those
    // numbers, and 3 does not exist.
    EXPECT_EQ(registers().last_document_number(), 2);
    const auto cash = registers().find_document(1);
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->kind, "cash_in");
    const auto sale = registers().find_document(2);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->kind, "sale");
    EXPECT_DOUBLE_EQ(sale->sum, 1500);
    EXPECT_FALSE(registers().find_document(3));
}

// Instantiates the parameterized tests above for both database engines.
ZERIMO_ON_BOTH_ENGINES(WebKassa);
