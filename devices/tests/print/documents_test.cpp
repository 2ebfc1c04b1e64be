/*
 * Prints order documents and slips through TDM_PRINT into a PdfPrinters backend and checks several
 * results: the text read back from the PDF, the printer and template chosen, line printed flags,
 * and journal and log entries. SetUp extends the venue of PrintDatabaseTest by naming the
 * workplace and its three default printers, Pre, Final and Sub. The backend offers those three
 * plus the kitchen and bar sysnames. printers is a raw view of the backend that print owns. Tests
 * change workplace settings, the backend's failing list or its mid-print hook before each print
 * call.
 */
#include "PdfPrinters.h"
#include "PrintFixture.h"
#include "RegisterTextPrinter.h"
#include "TDM_PRINT.h"
#include "sql_util.h"

#include <QFile>

// Documents of orders rendered to PDF through the real templates and read back.
class PrintDocuments : public PrintDatabaseTest
{
protected:
    void SetUp() override
    {
        PrintDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WorkplaceSettings& w = ctx().workplace();
        w.workplace_name = "Касса 1";
        w.point_name = "Кафе у моря";
        w.default_printer = "Pre";
        w.default_printer_final = "Final";
        w.default_printer_sub = "Sub";
        // kitchen and bar must be offered here for sub-tickets to reach the subdivision printers
        // by sysname. Final is what the backend reports as its default.
        auto backend = std::make_unique<PdfPrinters>(test().path("printed"),
                                                     QStringList{"Pre", "Final", "Sub", "kitchen", "bar"}, "Final");
        printers = backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(backend));
    }
    void TearDown() override
    {
        print.reset();
        PrintDatabaseTest::TearDown();
    }
    // Returns an empty string when nothing was printed, so contains() checks fail instead of
    // calling last() on an empty list.
    QString last_text() { return printers->jobs.isEmpty() ? QString() : printers->jobs.last().text; }
    QStringList printed_flags(int order_id)
    {
        QStringList flags;
        QSqlQuery q(db());
        // Ordered by id, so the flags line up with the lines as add_order inserted them, followed
        // by any rows inserted later.
        sql::exec(q, "SELECT printed FROM t_order WHERE orderid = ? ORDER BY id", {order_id});
        while (q.next())
            flags << q.value(0).toString();
        return flags;
    }
    QString journal(int type)
    {
        // The newest front_descr of that type, read from the separate logs database.
        return sql::scalar(base().dbLogs(), "SELECT front_descr FROM z_logs WHERE type = ? ORDER BY id DESC", {type})
            .toString();
    }

    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
};
ZERIMO_ON_BOTH_ENGINES(PrintDocuments);

TEST_P(PrintDocuments, PreBillShowsWhatTheOrderHas)
{
    // The guest count setting is on, so the counter case below shows that table and guest lines
    // still stay off without a table.
    ctx().workplace().print_guest_count = 1;
    struct Case
    {
        const char* what;
        Order order;
        QList<Line> lines;
        QStringList present, absent;
    };
    Order with_table;
    with_table.idout = 7;
    with_table.table = 5;
    with_table.guests = 3;
    with_table.client = 1;
    with_table.service_percent = 10;
    with_table.discount_percent = 5;
    Order counter; // no table: no table and no guest lines, whatever the settings
    counter.idout = 8;
    counter.guests = 3;
    Order prepaid = counter;
    prepaid.idout = 9;
    prepaid.sum_from_client = 1000;
    // Worked totals for the first case. Борщ 3000 + Чай 450 + combo 2500 makes Сумма 5950. The
    // components carry no price. Service is 300 + 45 = 345 and the discount is 150, so 5950 + 345
    // - 150 = 6145. In the prepaid case, 1.25 × 2000 = 2500 less 1000 gives 1500. In the
    // time-billed case, 150 / 90 must show as 1.6667, not rounded to 1.67 and not at full length.
    const Case cases[] = {
        {"table, guests, service, mixed discounts", with_table,
         {{.item = 10, .quantity = 2, .price = 1500, .discount = 150, .service = 300},
          {.item = 12, .quantity = 1.5, .price = 300, .service = 45},
          {.item = 20, .quantity = 1, .price = 2500},
          {.item = 13, .parent = 2},
          {.item = 14, .parent = 2}},
         {"Кафе \"У моря\"", "СЧЁТ № 7", "Официант: Анна", "Клиент: Д'Артаньян", "Стол: Стол 5", "Гостей: 3",
          "Борщ 2 1500 3000", "Чай 1.5 300 450", "Бизнес-ланч (Салат, 1 2500 2500", "Компот)", "Сумма: 5950",
          "Обслуживание :", "Скидка :", "ИТОГО К ОПЛАТЕ: 6145", "Спасибо, ждём вас снова!"},
         {"Предоплата"}},
        {"counter order", counter, {{.item = 11, .quantity = 1, .price = 2000}},
         {"СЧЁТ № 8", "Плов 1 2000 2000", "ИТОГО К ОПЛАТЕ: 2000"},
         {"Стол", "Гостей", "Сумма:", "Обслуживание", "Скидка", "Предоплата", "Клиент"}},
        {"prepaid part", prepaid, {{.item = 11, .quantity = 1.25, .price = 2000}},
         {"Плов 1.25 2000 2500", "Предоплата: 1000", "ИТОГО К ОПЛАТЕ: 1500"}, {}},
        // A billed session: 90 minutes for 150, a minute's price that two decimals cannot show.
        {"time-billed line", counter, {{.item = 11, .quantity = 90, .price = 150.0 / 90}},
         {"Плов 90 1.6667 150", "ИТОГО К ОПЛАТЕ: 150"}, {"1.67 150", "1.66666"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds a fresh order. The journal check after the loop therefore sees the last
        // case, order 8 with Плов × 90.
        const int id = add_order(c.order, c.lines);
        EXPECT_EQ(print->print_order(id, connection(), false), "");
        ASSERT_FALSE(printers->jobs.isEmpty());
        EXPECT_EQ(printers->jobs.last().printer, "Pre");
        EXPECT_EQ(printers->jobs.last().template_file, "schet.html");
        for (const QString& text : c.present)
            EXPECT_TRUE(last_text().contains(text)) << text.toStdString() << "\n" << last_text().toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(last_text().contains(text)) << text.toStdString() << "\n" << last_text().toStdString();
    }
    EXPECT_EQ(journal(8), "Печать счета на оплату №8 - Касса 1\r\nСодержимое:\r\nПлов X 90\r\n");
    // No message was shown to the person at the terminal for any of these documents.
    EXPECT_TRUE(port().shown().isEmpty());
}

TEST_P(PrintDocuments, ReceiptOnNarrowPaperRoundedAndReturned)
{
    WorkplaceSettings& w = ctx().workplace();
    w.paper_58 = true;
    w.round_sale = 1;
    w.print_tax = 1;
    w.tax_percent = 12;
    Order o;
    o.idout = 15;
    o.paymentid = 0;
    o.sum_from_client = 5000;
    o.barcode = "2200000000152";
    // Total is 1500.4 - 300 = 1200.4, which round_sale prints as 1200. The 12% tax included is
    // 1200 × 12 / 112 ≈ 128.57, shown as 129. Change is 5000 - 1200 = 3800. The price-type rows
    // give the payment breakdown 1000 + 200.4.
    const int id = add_order(o, {{.item = 10, .quantity = 1, .price = 1500.4}, {.item = 12, .quantity = -1, .price = 300}});
    exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum) VALUES (?, 1, 1000), (?, 2, 200.4)", {id, id});

    // The last argument is the points text and is printed as written after the caption.
    EXPECT_EQ(print->print_ord_pay(id, connection(), "", false, "120 баллов"), "");
    ASSERT_EQ(printers->jobs.size(), 1);
    const PdfPrinters::Job& job = printers->jobs.last();
    EXPECT_EQ(job.printer, "Final");
    EXPECT_EQ(job.template_file, "fiscschet_58.html");
    for (const char* text : {"ЧЕК № 15", "Борщ", "1 x 1500.4 1500", "ИТОГО: 1200", "в т.ч. НДС 12%: 129",
                             "Получено: 5000", "Сдача: 3800", "Списано баллов: 120 баллов", "2200000000152",
                             "Наличные(1000), Карта(200.4)"})
        EXPECT_TRUE(job.text.contains(QString::fromUtf8(text))) << text << "\n" << job.text.toStdString();
    EXPECT_TRUE(journal(12).startsWith("Печать счета об оплате №15 - Касса 1"));

    // In return mode, only the returned (negative) line is listed, and the points line is left
    // off.
    EXPECT_EQ(print->print_ord_pay(id, connection(), "return", false, ""), "");
    ASSERT_EQ(printers->jobs.size(), 2);
    EXPECT_TRUE(printers->jobs.last().text.contains("Чай")) << "a return lists the returned lines";
    EXPECT_FALSE(printers->jobs.last().text.contains("Борщ"));
    EXPECT_FALSE(printers->jobs.last().text.contains("Списано баллов"));
}

// A receipt paid at the desk names the order's employee as such, the cashier
// who took the money and when, on both paper widths; the prepayment slip
// names who took the prepayment and when.
TEST_P(PrintDocuments, PaidDocumentsNameTheCashierAndThePaymentTime)
{
    Order o;
    o.employee = 1; // the waiter
    o.paymentid = 1;
    o.sum_from_client = 2000;
    o.printed = 1;
    o.closed = 1;
    o.paid_at = QDateTime(QDate(2026, 3, 14), QTime(14, 5, 10));
    o.emp_pay = 2; // the cashier
    const int id = add_order(o, {{.item = 11, .quantity = 1, .price = 2000}});
    // The same paid order is printed on both paper widths. The 58 mm setting picks the _58
    // template.
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "58 mm" : "80 mm");
        ctx().workplace().paper_58 = narrow;
        EXPECT_EQ(print->print_ord_pay(id, connection(), "", false, ""), "");
        ASSERT_FALSE(printers->jobs.isEmpty());
        EXPECT_EQ(printers->jobs.last().template_file, narrow ? "fiscschet_58.html" : "fiscschet.html");
        for (const char* text : {"Открыт: 14.03.2026 12:30:05", "Оплачен: 14.03.2026 14:05:10", "Сотрудник: Анна",
                                 "Кассир: О'Брайен"})
            EXPECT_TRUE(last_text().contains(QString::fromUtf8(text))) << text << "\n" << last_text().toStdString();
        // The cashier comes from emp_pay (2), not from the order's employee (1).
        EXPECT_FALSE(last_text().contains("Кассир: Анна")) << last_text().toStdString();
    }

    Order open;
    open.idout = 45;
    open.paymentid = 1;
    open.sum_from_client = 500;
    const int prepaid = add_order(open, {{.item = 11, .quantity = 1, .price = 2000}});
    // The prepayment slip takes its cashier from run().employee_id and its time from the fixed
    // clock, not from the order.
    ctx().run().employee_id = 2;
    ctx().clock().set_fixed(QDateTime(QDate(2026, 3, 14), QTime(13, 15, 0)));
    EXPECT_EQ(print->printPrepay(prepaid, connection()), "");
    for (const char* text : {"Открыт: 14.03.2026 12:30:05", "Предоплата: 14.03.2026 13:15:00", "Сотрудник: Анна",
                             "Кассир: О'Брайен", "ВНЕСЕНО: 500"})
        EXPECT_TRUE(last_text().contains(QString::fromUtf8(text))) << text << "\n" << last_text().toStdString();
}

TEST_P(PrintDocuments, KitchenTicketsPerPrinterMarkOnlyTheirLines)
{
    QList<int> ids;
    Order o;
    o.idout = 21;
    o.table = 5;
    // Line indexes: 0 is Борщ (subdivision 1, kitchen) and 1 is Чай (2, bar). 2 is the combo
    // header. 3 is Салат (subdivision 3, also kitchen) and 4 is Компот (bar), both under the
    // header. 5 is the Плов refusal with quantity -1.
    const int id = add_order(o, {{.item = 10, .quantity = 2, .price = 1500, .note = "острый"},
                                 {.item = 12, .quantity = 1, .price = 300, .subdivision = 2},
                                 {.item = 20, .quantity = 1, .price = 2500},
                                 {.item = 13, .quantity = 1, .subdivision = 3, .parent = 2},
                                 {.item = 14, .quantity = 1, .subdivision = 2, .parent = 2},
                                 {.item = 11, .quantity = -1, .price = 2000}},
                         &ids);
    // A waiter's device adds a line while the first ticket is on its way: it was not on the ticket.
    bool added = false;
    // On the first job only, another Плов line for printerid 1 is inserted as unprinted. added
    // stays true, so later jobs insert nothing.
    printers->while_printing = [&] {
        if (!added)
            exec("INSERT INTO t_order (orderid, itemid, quantity, price, sum, printerid, printed) VALUES (?, 11, 1, 2000, 2000, 1, 0)",
                 {id});
        added = true;
    };
    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");
    ASSERT_EQ(printers->jobs.size(), 2);
    EXPECT_EQ(printers->jobs[0].printer, "kitchen");
    EXPECT_EQ(printers->jobs[0].template_file, "subschet.html");
    EXPECT_TRUE(printers->jobs[0].text.contains("ПОДЗАКАЗНИК № 21"));
    EXPECT_TRUE(printers->jobs[0].text.contains("Борщ (острый) 2")) << printers->jobs[0].text.toStdString();
    EXPECT_TRUE(printers->jobs[0].text.contains("Салат (Бизнес-ланч) 1"));
    EXPECT_FALSE(printers->jobs[0].text.contains("Чай"));
    EXPECT_EQ(printers->jobs[1].printer, "bar");
    EXPECT_TRUE(printers->jobs[1].text.contains("Чай 1"));
    EXPECT_TRUE(printers->jobs[1].text.contains("Компот (Бизнес-ланч) 1"));
    EXPECT_FALSE(printers->jobs[1].text.contains("Борщ"));
    EXPECT_FALSE(printers->jobs[1].text.contains("Бизнес-ланч 1")) << "the combo header stays off";
    // The combo header, the refusal and the line inserted during printing keep 0. The printed
    // lines of both tickets get 1.
    EXPECT_EQ(printed_flags(id), (QStringList{"1", "1", "0", "1", "1", "0", "0"}))
        << "the refusal and the line added meanwhile wait";
    EXPECT_TRUE(journal(9).startsWith("Печать подзаказника счета №21\r\nСодержимое: \r\nБорщ X 2; Горячий цех"));

    printers->while_printing = nullptr;
    // Refuse mode prints only the negative line, on the unsubschet template, and marks just that
    // line.
    EXPECT_EQ(print->print_sub_ord(id, connection(), "refuse"), "");
    ASSERT_EQ(printers->jobs.size(), 3);
    EXPECT_EQ(printers->jobs[2].template_file, "unsubschet.html");
    EXPECT_TRUE(printers->jobs[2].text.contains("Плов -1"));
    EXPECT_EQ(printers->jobs[2].text.count("Плов"), 1) << "only the negative line";
    EXPECT_EQ(printed_flags(id), (QStringList{"1", "1", "0", "1", "1", "1", "0"}));

    // A printer that fails keeps its lines for the next ticket; the other printer's lines go out.
    exec("INSERT INTO t_order (orderid, itemid, quantity, price, sum, printerid, printed) VALUES (?, 12, 2, 300, 600, 2, 0)", {id});
    printers->failing = QStringList{"kitchen"};
    const QString error = print->print_sub_ord(id, connection(), "sub");
    // The error is prefixed with the printer's own name from s_printers (Кухня), not its sysname.
    EXPECT_TRUE(error.contains("Кухня: Принтер \"kitchen\" не отвечает")) << error.toStdString();
    EXPECT_TRUE(port().was_shown("Произошла ошибка при печати подзаказника\\отказника, предупредите повара! "));
    EXPECT_EQ(printed_flags(id), (QStringList{"1", "1", "0", "1", "1", "1", "0", "1"}));

    printers->failing.clear();
    // Once the kitchen works again, its waiting Плов goes out. A further call finds nothing
    // unprinted and makes no job, so five jobs in all: 2 sub, 1 refuse, 1 bar, 1 kitchen.
    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");
    EXPECT_TRUE(printers->jobs.last().text.contains("Плов 1"));
    EXPECT_EQ(printed_flags(id), (QStringList{"1", "1", "0", "1", "1", "1", "1", "1"}));
    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "") << "nothing left: no ticket";
    EXPECT_EQ(printers->jobs.size(), 5);
}

TEST_P(PrintDocuments, UnknownKitchenPrinterFallsBackByNameThenToSub)
{
    struct Case
    {
        const char* sysname;
        const char* used;
        QStringList log;
    } cases[] = {
        {"\\\\SERVER\\kitchen", "kitchen",
         {"Принтер: \"\\\\SERVER\\kitchen\" не найден в системе!", "Попытка найти принтер:\"kitchen\" системе!"}},
        {"\\\\SERVER\\nowhere", "Sub", {"Использовался принтер по умолчанию! Не найден \"nowhere\" в системе!"}},
        {"Kitchen", "Kitchen", {}},
    };
    int idout = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sysname);
        // Printer 1 (Кухня) takes the case's sysname. The order's only line has subdivision 1, so
        // it prints there.
        exec("UPDATE s_printers SET sysname = ? WHERE id = 1", {QString::fromUtf8(c.sysname)});
        Order o;
        o.idout = ++idout;
        const int id = add_order(o, {{.item = 10, .quantity = 1, .price = 1500}});
        EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");
        ASSERT_FALSE(printers->jobs.isEmpty());
        EXPECT_EQ(printers->jobs.last().printer, c.used);
        // The whole error log is read. Entries from earlier cases remain, so only the presence of
        // each expected line is checked.
        QFile log(ctx().error_log().file_path());
        log.open(QIODevice::ReadOnly);
        const QString logged = QString::fromUtf8(log.readAll());
        for (const QString& line : c.log)
            EXPECT_TRUE(logged.contains(line)) << line.toStdString() << "\n" << logged.toStdString();
    }
}

TEST_P(PrintDocuments, SlipsCarryTheirValues)
{
    Order o;
    o.idout = 44;
    o.client = 1;
    o.paymentid = 2;
    o.sum_from_client = 1234.5;
    o.note = "Игра на 2 часа";
    o.barcode = "2100000000443";
    const int id = add_order(o, {{.item = 10, .quantity = 1, .price = 1500}});
    // The deposit and request slips take the employee from the run, so they name О'Брайен.
    ctx().run().employee_id = 2;

    struct Case
    {
        const char* what;
        std::function<QString()> print;
        const char* printer;
        const char* template_file;
        QStringList present;
    };
    const Case cases[] = {
        {"prepayment", [&] { return print->printPrepay(id, connection()); }, "Final", "prePay.html",
         {"ПРЕДОПЛАТА ПО СЧЁТУ № 44", "Клиент: Д'Артаньян", "Оплата: Карта", "ВНЕСЕНО: 1234.5"}},
        {"deposit", [&] { return print->print_depositadd("1", "2", "5000", connection()); }, "Pre", "depositAdd.html",
         {"ПОПОЛНЕНИЕ ДЕПОЗИТА", "Клиент: Д'Артаньян", "Сотрудник: О'Брайен", "СУММА: 5000", "Рабочее место: Касса 1"}},
        {"cash out",
         [&] { return print->print_cash_operation("take", "ТОО 'Море'", "Инкассация", "12", "в банк", "Анна", "20000", ""); },
         "Final", "cash_in_out.html", {"ТОО 'Море'", "Изъятие № 12", "Вид: Инкассация", "СУММА: 20000", "Комментарий: в банк"}},
        {"request",
         [&] {
             // print_doc_request returns a bool. It is mapped to an empty string or "failed", so
             // every case compares the same way.
             return print->print_doc_request("Мария", "R-5", "3300",
                                              {{{"number", "1"}, {"name", "Плов"}, {"quantity", "1"}, {"price", "2000"},
                                                {"sum", "2000"}, {"note", ""}},
                                               {{"number", "2"}, {"name", "Салат"}, {"quantity", "1"}, {"price", "1300"},
                                                {"sum", "1300"}, {"note", "без соуса"}}})
                        ? QString()
                        : QString("failed");
         },
         "Final", "doc_request.html", {"ЗАЯВКА № R-5", "Сотрудник: О'Брайен", "1 Плов 1 2000 2000", "без соуса", "ИТОГО: 3300"}},
        {"QR payment", [&] { return print->print_qrcode("https://pay.example/q?o=44&s=1500", "1500"); }, "Pre",
         "qrPay.html", {"ОПЛАТА ПО QR-КОДУ", "Сумма к оплате: 1500"}},
        {"session barcode", [&] { return print->print_tarif_barcode(id); }, "Final", "tarif_barcode.html",
         {"СЕАНС № 44", "Игра на 2 часа"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = printers->jobs.size();
        EXPECT_EQ(c.print(), "");
        ASSERT_EQ(printers->jobs.size(), before + 1);
        EXPECT_EQ(printers->jobs.last().printer, c.printer);
        EXPECT_EQ(printers->jobs.last().template_file, c.template_file);
        for (const QString& text : c.present)
            EXPECT_TRUE(last_text().contains(text)) << text.toStdString() << "\n" << last_text().toStdString();
    }
    // Among these slips, only the prepayment writes a type 8 journal entry.
    EXPECT_EQ(journal(8), "Печать чека об предоплате №44 - Касса 1");

    // An unknown printer is an error that the person sees, never a silent file.
    ctx().workplace().default_printer = "Nowhere";
    // An unknown default printer gives the not-found message as the result and shows a message to
    // the person.
    EXPECT_EQ(print->print_qrcode("x", "1"), "Принтер \"Nowhere\" не найден в системе!");
    EXPECT_TRUE(port().was_shown("Ошибка печати QR кода (счета на оплату)! Принтер \"Nowhere\" не найден в системе!"));
}

TEST_P(PrintDocuments, ADocumentKeepsTheSettingsItStartedWith)
{
    // The user-interface thread reloads the workplace settings after each
    // synchronisation, also while the print queue's thread is printing: a
    // document is made with one copy from start to end, the next one with the new.
    Order o;
    o.idout = 81;
    const int id = add_order(o, {{.item = 11, .quantity = 1, .price = 2000}});
    // A changed copy of the settings. The hook swaps it in while the first document is printing.
    WorkplaceSettings reloaded = ctx().workplace();
    reloaded.workplace_name = "Касса 2";
    reloaded.default_printer = "Final";
    int jobs = 0;
    printers->while_printing = [&] {
        // Only the first job triggers the swap. The first document still uses Pre and Касса 1, and
        // only the second uses Final and Касса 2.
        if (jobs++ == 0)
            ctx().set_workplace(reloaded);
    };

    ASSERT_EQ(print->print_order(id, connection(), false), "");
    EXPECT_EQ(printers->jobs.last().printer, "Pre");
    EXPECT_TRUE(journal(8).startsWith("Печать счета на оплату №81 - Касса 1\r\n")) << journal(8).toStdString();

    ASSERT_EQ(print->print_order(id, connection(), false), "");
    EXPECT_EQ(printers->jobs.last().printer, "Final");
    EXPECT_TRUE(journal(8).startsWith("Печать счета на оплату №81 - Касса 2\r\n")) << journal(8).toStdString();
}

TEST_P(PrintDocuments, SlipAmountsFollowTheAmountRule)
{
    // With round_sale on, amounts become whole units, rounding half to even. 1500.5 gives 1500 and
    // 1501.5 gives 1502. A comma is read as the decimal point.
    ctx().workplace().round_sale = 1;
    struct Case
    {
        const char* what;
        std::function<QString(const QString& amount)> print;
        const char* caption;
    };
    const Case cases[] = {
        {"deposit", [&](const QString& a) { return print->print_depositadd("1", "2", a, connection()); }, "СУММА: "},
        {"cash out", [&](const QString& a) { return print->print_cash_operation("take", "", "", "1", "", "", a, ""); },
         "СУММА: "},
        {"request",
         [&](const QString& a) { return print->print_doc_request("Мария", "R-6", a, {}) ? QString() : QString("failed"); },
         "ИТОГО: "},
        {"QR payment", [&](const QString& a) { return print->print_qrcode("x", a); }, "Сумма к оплате: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole units under round_sale, half to even.
        ASSERT_EQ(c.print("1500.5"), "");
        // The newline after the number ensures no decimal part follows it.
        EXPECT_TRUE(last_text().contains(QString(c.caption) + "1500\n")) << last_text().toStdString();
        ASSERT_EQ(c.print("1501,5"), "");
        EXPECT_TRUE(last_text().contains(QString(c.caption) + "1502\n")) << last_text().toStdString();
        // A text that is not a number is printed as it is, and the log says so.
        ASSERT_EQ(c.print("по договору"), "");
        EXPECT_TRUE(last_text().contains(QString(c.caption) + "по договору")) << last_text().toStdString();
    }
    // A text that is not a number adds this entry to the diagnostic log.
    EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains("Произошла ошибка при форматировании чисел!"));
}

TEST_P(PrintDocuments, SavedCopyGoesToTheChecksFolder)
{
    WorkplaceSettings& w = ctx().workplace();
    // With save_loc_check on and this default printer name, the pre-bill becomes a PDF in the
    // documents folder's check directory. Its file name is built from the fixed clock, and no job
    // reaches the backend.
    w.save_loc_check = 1;
    w.default_printer = "Microsoft Print to PDF";
    ctx().clock().set_fixed(QDateTime(QDate(2019, 11, 6), QTime(14, 5, 33)));
    const int id = add_order({}, {{.item = 10, .quantity = 1, .price = 1500}});
    EXPECT_EQ(print->print_order(id, connection(), false), "");
    const QString file = ctx().paths().documents_dir + "/Zerimo_Check/_2019.11.06_14.05.33_PrePay.pdf";
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(pdf_text(file).contains("Борщ 1 1500 1500"));
    EXPECT_TRUE(printers->jobs.isEmpty());
}

// A printed pre-bill enters the audit trail of an order that was unlocked
// before (the trail only follows unlocked orders).
TEST_P(PrintDocuments, PrintedPreBillEntersTheAuditTrail)
{
    const int id = add_order({}, {{.item = 10, .quantity = 2, .price = 1500}});
    // An unlock entry (action 1) must exist for the order. Only then does printing the pre-bill
    // add an action 8 entry.
    exec("INSERT INTO z_strange_actions (descr, orderid, itemid, order_value, action) VALUES ('Разблокировка', ?, 0, 3000, 1)",
         {id});
    EXPECT_EQ(print->print_order(id, connection(), false), "");
    EXPECT_EQ(sql::scalar(db(), "SELECT descr FROM z_strange_actions WHERE orderid = ? AND action = 8", {id}).toString(),
              "Печать счета");
}

namespace {
// Records each batch of lines passed to print_lines and reports state as its status. A test
// changes state to a connection error.
class RecordingRegister : public RegisterTextPrinter
{
public:
    QString status() override { return state; }
    QString print_lines(const QStringList& lines) override
    {
        printed << lines;
        return "ok";
    }
    QString state = "checkFR_OK";
    QList<QStringList> printed;
};
} // namespace

TEST_P(PrintDocuments, RegisterAsPrinterGetsTextLines)
{
    WorkplaceSettings& w = ctx().workplace();
    // These two settings send documents to the register printer set below as text lines instead of
    // PDF jobs.
    w.which_fr_use = 2;
    w.useFRLikePrinter = true;
    RecordingRegister atol;
    print->set_register_printer(&atol);
    Order o;
    o.idout = 51;
    o.client = 2;
    o.service_percent = 10;
    o.sum_from_client = 5000;
    const int id = add_order(o, {{.item = 10, .quantity = 2, .price = 1500, .service = 300}});

    EXPECT_EQ(print->print_ord_pay(id, connection(), "", false, ""), "");
    ASSERT_EQ(atol.printed.size(), 1);
    // 2 × 1500 = 3000, plus 10% service 300 makes 3300. 5000 from the client leaves change of
    // 1700.
    const QStringList expected{"Кафе \"У моря\"", "--------------", "Счет №: 51", "--------------",
                               "Дата: 14.03.2026 12:30:05", "Сотрудник: ", " Анна", "Клиент: ", " Мария",
                               "--------------", "Товар", "Цена*Кол-во=Сумма", "--------------", "1) Борщ",
                               "2 x 1500 = 3000", "--------------", "ВСЕГО: 3000", "Обслуживание: 10%:300",
                               "ИТОГ: 3300", "СУММА ОТ КЛИЕНТА: 5000", "СДАЧА: 1700", "--------------",
                               "Спасибо, ждём вас снова!", "--------------", "Сформировано zerimo.kz", "", "", ""};
    EXPECT_EQ(atol.printed[0], expected);
    EXPECT_TRUE(printers->jobs.isEmpty());

    EXPECT_EQ(print->print_sub_ord(id, connection(), "sub"), "");
    ASSERT_EQ(atol.printed.size(), 2);
    // The sub-ticket for the same order goes to the register as well, and its line is then marked
    // printed.
    EXPECT_EQ(atol.printed[1].mid(0, 11),
              (QStringList{"Подзаказник для №: 51", "Дата: 14.03.2026 12:30:05", "Сотрудник: ", " Анна", "Стол: ",
                           "--------------", "Горячий цех", "--------------", "1) Борщ", "Кол-во: 2", "--------------"}));
    EXPECT_EQ(printed_flags(id), QStringList{"1"});

    atol.state = "Ошибка при подключеннии FR нет связи";
    const int second = add_order(o, {{.item = 10, .quantity = 1, .price = 1500}});
    // A status other than checkFR_OK is returned prefixed with the kitchen printer's name, and the
    // line keeps printed 0.
    EXPECT_EQ(print->print_sub_ord(second, connection(), "sub"), "Кухня: Ошибка при подключеннии FR нет связи");
    EXPECT_EQ(printed_flags(second), QStringList{"0"});
}
