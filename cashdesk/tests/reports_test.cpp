// The shift reports: their figures on both engines, the fixed faults (the
// salon materials, split orders taken for returns), the templates and the
// report chooser.

#include "AppContext.h"
#include "DeskFixture.h"
#include "PdfText.h"
#include "ReportChooser.h"
#include "ReportDocuments.h"
#include "Report.h"
#include "TDM_PRINT.h"
#include "ReportPreviewDialog.h"
#include "Screenshots.h"
#include "TDM_REPORTS.h"
#include "TFM_CASH_REPORT.h"
#include "TFM_SELECT_REPORT.h"
#include "sql_util.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Keeps what was asked of it instead of showing or printing it.
class RecordingOutput : public ReportOutput
{
public:
    // Appends the content to previewed and returns an empty QString; the tests below expect an
    // empty result from every report call that ends up here.
    QString preview_report(const ReportContent& report) override
    {
        previewed.append(report);
        return {};
    }
    // Same as preview_report but into printed, so a test can tell a print request from a preview
    // by the list it lands in.
    QString print_report(const ReportContent& report) override
    {
        printed.append(report);
        return {};
    }
    // Both lists keep call order, so the tests can check their size and pick a call by index, as
    // in previewed[0] and previewed[1] after two button clicks.
    QList<ReportContent> previewed, printed;
};

using Rows = QList<ReportContent::Row>;

// The rows of a dataset as "field=value;field=value" for compact checks.
QStringList pick(const Rows& rows, const QStringList& fields)
{
    // Each row becomes the values of the asked fields in the asked order, joined by '|', and rows
    // keep the dataset's order; a row with typepayname "Наличные" and summa "170", picked with
    // {"typepayname", "summa"}, gives "Наличные|170".
    QStringList out;
    for (const ReportContent::Row& r : rows) {
        QStringList parts;
        for (const QString& f : fields)
            parts << r.value(f);
        out << parts.join(QLatin1Char('|'));
    }
    return out;
}

// Database fixture that each test seeds with a small catalogue and an open shift, and that is then
// run on each engine.
class ReportsTest : public DeskDatabaseTest
{
protected:
    // The base setup must run first; if it skipped the test or failed fatally, the inserts below
    // would run against a database that is not there, so it returns at once.
    void SetUp() override
    {
        DeskDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The existing payment types are removed so that exactly the two seeded ones, ids 1 and 2,
        // appear in the payment sections by name.
        exec("DELETE FROM s_types_of_payment");
        exec("INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта')");
        exec("INSERT INTO s_subdivision (id, name) VALUES (1, 'Кухня'), (2, 'Бар')");
        exec("INSERT INTO s_units_of_measurement (id, name) VALUES (1, 'шт'), (2, 'кг')");
        // Items 9001–9003 are café goods under group 9100, 9010–9011 are services (isservice 1)
        // under 9200 and 9012–9014 are materials under 9300; the salon test relies on these groups
        // and flags.
        exec("INSERT INTO s_items (id, name, parentid, isservice, measurement) VALUES "
             "(9001, 'Борщ', 9100, 0, 1), (9002, 'Сметана', 9100, 0, 1), (9003, 'Чай', 9100, 0, 1), "
             "(9010, 'Стрижка', 9200, 1, 1), (9011, 'Окрашивание', 9200, 1, 1), (9012, 'Краска', 9300, 0, 1), "
             "(9013, 'Шампунь', 9300, 0, 1), (9014, 'Маска для волос', 9300, 0, 1)");
        // The shift is opened only after the catalogue exists, and every order added by a test
        // falls into it.
        shift = open_shift();
    }

    // Inserts one order line, with the division stored in printerid, and returns its id taken as
    // max(id), so it is the row just inserted; that id becomes the parent of sub-lines such as the
    // sour cream on a soup.
    int line(int order, int item, double qty, double salesum, int printed = 0, int parent = 0, int division = 0,
             double price = 0, double sum = 0)
    {
        exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum, printed, printerid, dt) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NOW())",
             {order, item, parent, qty, price, sum, salesum, printed, division});
        return sql::scalar(db(), QStringLiteral("SELECT max(id) FROM t_order")).toInt();
    }
    // The order id is appended after the caller's values, so placeholders in assignments are bound
    // first and the id fills the final WHERE id = ?; set(split, "parentid = ?", {mixed}) binds
    // mixed, then split.
    void set(int order, const QString& assignments, const QVariantList& values = {})
    {
        QVariantList all = values;
        all << order;
        exec(QStringLiteral("UPDATE d_order SET ") + assignments + QStringLiteral(" WHERE id = ?"), all);
    }
    // One payment row per type; two calls on one order make it a mixed payment.
    void pay_part(int order, int type, double sum)
    {
        exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum, sum_client, isgroup) VALUES (?, ?, ?, 0, 0)",
             {order, type, sum});
    }

    // A café shift: a mixed payment (cash 40 + card 60) with a refused line,
    // a cash order of 100, a return of -50 (its lines printed -1, and one line
    // that only looks like a refusal) and an order split from the first one
    // with a refusal of its own.
    void seed_cafe_shift()
    {
        // Two soup lines at 40 (80 and 40), sour cream as a sub-line of the second soup with a
        // sale sum of 0, and a tea refusal of -1 at 20 in division 2.
        const int mixed = add_order(1, 1, 1, 1, 0, 0, 0, 100);
        set(mixed, "guestcount = 2");
        line(mixed, 9001, 2, 80, 1, 0, 1, 40, 80);
        const int soup = line(mixed, 9001, 1, 40, 1, 0, 1, 40, 40);
        line(mixed, 9002, 1, 0, 1, soup);
        line(mixed, 9003, -1, -20, 1, 0, 2, 20, -20);
        pay_part(mixed, 1, 40);
        pay_part(mixed, 2, 60);

        // Five teas at 20 for 100 in the bar.
        const int cash = add_order(2, 1, 1, 2, 0, 1, 0, 100);
        set(cash, "guestcount = 3");
        line(cash, 9003, 5, 100, 1, 0, 2, 20, 100);

        // A parentid pointing to no seeded order marks it as a return; its soup line is printed
        // -1, its tea line printed 0.
        const int returned = add_order(3, 1, 1, 1, 0, 1, 0, -50);
        set(returned, "parentid = 777");
        line(returned, 9001, -1, -40, -1, 0, 1, 40, -40);
        line(returned, 9003, -1, -10, 0, 0, 2, 10, -10);

        // Its parentid is the mixed order, so it must count as a split order, not a return: its -1
        // tea is a refusal.
        const int split = add_order(4, 1, 1, 2, 0, 1, 0, 30);
        set(split, "parentid = ?", {mixed});
        line(split, 9003, 2, 40, 1, 0, 2, 20, 40);
        line(split, 9003, -1, -10, 1, 0, 2, 10, -10);
    }

    // Holds the id returned by open_shift.
    int shift = 0;
    // Every TDM_REPORTS built in these tests writes through this recorder unless it is given
    // ReportDocuments instead.
    RecordingOutput output;
};

TEST_P(ReportsTest, TotalReportAddsUpPaymentsRefusalsAndReturns)
{
    // Guests are 2 + 3 = 5, since guestcount is set only on the mixed and the cash order.
    seed_cafe_shift();
    TDM_REPORTS reports(ctx(), output);
    QString error;
    const auto c = reports.total_report_content(0, &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_EQ(c->variables["guests"], "5");
    EXPECT_EQ(c->variables["total_bill"], "4");
    EXPECT_EQ(c->variables["total_order"], "4");
    // The refusals of the ordinary and the split order; none of the return's lines.
    EXPECT_EQ(c->variables["total_refuse"], "-2");
    // Refusal sums -20 + -10 = -30.
    EXPECT_EQ(c->variables["sum_refuse"], "-30");
    EXPECT_TRUE(c->variables["period"].startsWith("ОТ: "));
    // Cash 40 of the mixed payment + 100 + 30 of the split order; the refund apart.
    EXPECT_EQ(pick(c->datasets["payment"], {"typepayname", "summa"}),
              QStringList({"Наличные|170", "Наличные (Возврат)|-50", "Карта|60"}));
    // Анна's 50 is 100 less the 50 refund; Борис's 130 is 100 plus the split order's 30.
    EXPECT_EQ(pick(c->datasets["employee"], {"waitername", "billcount", "summa"}),
              QStringList({"Анна|2|50", "Борис|2|130"}));
    // Bar quantity is 5 - 1 - 1 + 2 - 1 = 4 for sums 100 - 20 - 10 + 40 - 10 = 100, the return's
    // printed-0 tea included; kitchen is 2 + 1 - 1 = 2 for 80 + 40 - 40 = 80, and the sour cream
    // is left out as it has division 0.
    EXPECT_EQ(pick(c->datasets["divisions"], {"category", "quantity", "avgsum"}),
              QStringList({"Бар|4|100", "Кухня|2|80"}));

    // true prints and false previews; each call must reach the output exactly once, under the stem
    // "total_report".
    EXPECT_EQ(reports.do_total_report(true), "");
    ASSERT_EQ(output.printed.size(), 1);
    EXPECT_EQ(output.printed[0].stem, "total_report");
    EXPECT_EQ(reports.do_total_report(false), "");
    EXPECT_EQ(output.previewed.size(), 1);
}

// During the shift the report is asked for while orders are still open:
// their part is named in every section that counts it, and in the heading.
TEST_P(ReportsTest, TotalReportNamesTheUnpaidPartInEverySection)
{
    seed_cafe_shift();
    exec("INSERT INTO s_clients (id, name) VALUES (5, 'Петров')");
    // This order is left open, so its 1650 counts as unpaid.
    const int open = add_order(5, 0, 1, 1, 0, 0, 0, 1650);
    set(open, "clientid = 5");
    line(open, 9001, 3, 1650, 1, 0, 1, 550, 1650);
    TDM_REPORTS reports(ctx(), output);
    QString error;
    const auto c = reports.total_report_content(0, &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_EQ(c->variables["unpaid_note"], "Включены неоплаченные счета: 1 на сумму 1650");
    // The payments hold only money taken.
    EXPECT_EQ(pick(c->datasets["payment"], {"typepayname", "summa"}),
              QStringList({"Наличные|170", "Наличные (Возврат)|-50", "Карта|60"}));
    // Анна's 1700 is 50 from the paid orders plus 1650 unpaid.
    EXPECT_EQ(pick(c->datasets["employee"], {"waitername", "summa", "unpaidsum", "unpaid"}),
              QStringList({"Анна|1700|1650|\nне оплачено: 1650", "Борис|130|0|"}));
    // Kitchen's 1730 is 80 plus the open order's 1650.
    EXPECT_EQ(pick(c->datasets["divisions"], {"category", "avgsum", "unpaidsum", "unpaid"}),
              QStringList({"Бар|100|0|", "Кухня|1730|1650|\nне оплачено: 1650"}));
    // 180 without a client is 100 + 100 - 50 + 30 across the four seeded orders.
    EXPECT_EQ(pick(c->datasets["clients"], {"clientname", "summa", "unpaidsum", "unpaid"}),
              QStringList({"Без клиента|180|0|", "Петров|1650|1650|\nне оплачено: 1650"}));
    // Both templates print it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TDM_PRINT print(ctx());
    ReportDocuments documents(ctx(), print);
    // Both paper widths are printed to a PDF file set as the final printer, so the same figures
    // are checked in each template.
    for (const bool narrow : {false, true}) {
        ctx().workplace().paper_58 = narrow;
        const QString pdf = QDir(folder.path()).filePath(narrow ? "58.pdf" : "80.pdf");
        ctx().workplace().default_printer_final = pdf;
        ASSERT_EQ(documents.print_report(*c), "");
        const QString text = pdf_text(pdf).simplified();
        EXPECT_TRUE(text.contains("Включены неоплаченные счета: 1 на сумму 1650")) << text.toStdString();
        // Three times: the employee, division and client sections each carry the note.
        EXPECT_EQ(text.count("не оплачено: 1650"), 3) << text.toStdString();
    }

    // Once every order is paid the report reads as before.
    exec("UPDATE d_order SET closed = 1");
    const auto paid = reports.total_report_content(0, &error);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->variables["unpaid_note"], "");
    EXPECT_EQ(pick(paid->datasets["employee"], {"waitername", "unpaid"}), QStringList({"Анна|", "Борис|"}));
}

TEST_P(ReportsTest, RefusalsReturnsAndActsTellReturnsFromSplitOrders)
{
    seed_cafe_shift();
    TDM_REPORTS reports(ctx(), output);
    QString error;
    const auto refuses = reports.refuses_content(&error);
    ASSERT_TRUE(refuses) << error.toStdString();
    // Rows with a negative quantity from orders 1 and 4 only; the return's lines are not refusals
    // even with quantity -1.
    EXPECT_EQ(pick(refuses->datasets["refuses"], {"idout", "name", "count", "price", "sum"}),
              QStringList({"1|Чай|-1|20|-20", "4|Чай|-1|10|-10"}));
    EXPECT_EQ(refuses->variables["total_sum"], "-30");

    const auto returns = reports.return_content(&error);
    ASSERT_TRUE(returns) << error.toStdString();
    // Both lines of the return, named with the return suffix and keeping their own prices.
    EXPECT_EQ(pick(returns->datasets["returns"], {"name", "quantity", "price", "avgsum"}),
              QStringList({"Борщ (возврат)|-1|40|-40", "Чай (возврат)|-1|10|-10"}));

    // Grouped by division, sub-lines named in parentheses.
    const auto act = reports.act_content(false, &error);
    ASSERT_TRUE(act) << error.toStdString();
    // Rows are split by division, name and price: bar tea at 20 is 5 + 2 - 1 = 6 for 120, bar tea
    // at 10 is the return's -1 plus the split refusal's -1 = -2 for -20; kitchen soup is 2 - 1 = 1
    // for 40, and the soup carrying sour cream stands apart as "Борщ (Сметана)".
    EXPECT_EQ(pick(act->datasets["act"], {"group_field", "name", "smname", "quantity", "price", "avgsum"}),
              QStringList({"Бар|Чай|шт|6|20|120", "Бар|Чай|шт|-2|10|-20", "Кухня|Борщ|шт|1|40|40",
                           "Кухня|Борщ (Сметана)|шт|1|40|40"}));
    const auto flat = reports.act_content(true, &error);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->datasets["act"].first()["group_field"], "Без группировки");
    // 120 - 20 + 40 + 40 = 180, the same total with or without grouping.
    EXPECT_EQ(flat->variables["total_sum"], "180");

    const auto big = reports.big_act_content(&error);
    ASSERT_TRUE(big) << error.toStdString();
    EXPECT_EQ(big->variables["total_sum"], "180");
    // The big act lists the sour cream sub-line as a row of its own.
    EXPECT_TRUE(pick(big->datasets["act"], {"name", "quantity"}).contains("Сметана|1"));
}

TEST_P(ReportsTest, SalonPayTakesEachServiceItsOwnMaterials)
{
    // 50 % on services and 10 % on goods for both employees, which the personal and group rates
    // below override for services.
    exec("UPDATE s_employee SET e_itemservicepercent = 50, e_itempercent = 10 WHERE id IN (1, 2)");
    // Анна: a personal 40 % on the service itself.
    exec("INSERT INTO t_employee_item_service (id, empid, itemid, percent) VALUES (1, 1, 9010, 40), (2, 2, 9200, 40)");
    // The cut's materials are 120 + 80 = 200 in one order.
    const int anna = add_order(1, 1, 1, 1, 0, 1, 0, 1000);
    const int cut = line(anna, 9010, 1, 1000);
    line(anna, 9012, 1, 120, 0, cut);
    line(anna, 9013, 1, 80, 0, cut);
    // Борис: 40 % through the services' group; two services in one order,
    // each with its own materials, and goods at his 10 %.
    const int boris = add_order(2, 1, 1, 2, 0, 1, 0, 1800);
    const int colour = line(boris, 9011, 1, 1000);
    line(boris, 9012, 1, 200, 0, colour);
    const int second = line(boris, 9010, 1, 500);
    line(boris, 9014, 1, 100, 0, second);
    // A line with no parent is goods, paid at 10 %, and is not taken as material.
    line(boris, 9013, 1, 300);

    TDM_REPORTS reports(ctx(), output);
    QString error;
    const auto c = reports.salon_content(&error);
    ASSERT_TRUE(c) << error.toStdString();
    // (1000 - 200) * 40 % = 320; (1000 - 200) * 40 % + (500 - 100) * 40 % + 300 * 10 % = 510.
    EXPECT_EQ(pick(c->datasets["salon"], {"name", "sumserviceorder", "sumitemorder", "consumption", "sumsalary"}),
              QStringList({"Анна|1000|0|200|320", "Борис|1500|300|300|510"}));
    // Order totals 1000 + 1800 = 2800 less salaries 320 + 510 = 830 leaves 1970.
    EXPECT_EQ(c->variables["total_cash"], "1970");
}

TEST_P(ReportsTest, CashAnswerFillsTheCashReportAndAGarbledOneKeepsTheOldData)
{
    TDM_REPORTS reports(ctx(), output);
    // Before any answer has been stored the label reports that there is no data.
    EXPECT_EQ(reports.cash_date_label(), "Дата актуальных данных по кассе: \"НЕТ ДАННЫХ!\"");
    QString error;
    // Each line has eight ';'-separated fields: a cashbox id and name, a movement id and name,
    // then a start sum, income, outgo and end sum.
    ASSERT_TRUE(reports.store_cash_answer("5;Касса 1;1;Продажи;100;250.5;0;350.5\r\n"
                                          "5;Касса 1;2;Инкассация;0;0;100;-100\r\n"
                                          "5;Касса 1;3;Без движения;10;0;0;10\r\n",
                                          &error))
        << error.toStdString();
    EXPECT_NE(reports.cash_date_label(), "Дата актуальных данных по кассе: \"НЕТ ДАННЫХ!\"");
    const auto c = reports.cash_content(&error);
    ASSERT_TRUE(c);
    // Start is 100 + 0 + 10 = 110, and end is 110 + 250.5 - 100 = 260.5.
    EXPECT_EQ(c->variables["sum_start"], "110");
    EXPECT_EQ(c->variables["sum_in"], "250.5");
    EXPECT_EQ(c->variables["sum_out"], "100");
    EXPECT_EQ(c->variables["sum_end"], "260.5");
    // The "Без движения" row, with no income and no outgo, is left out of the dataset.
    EXPECT_EQ(pick(c->datasets["cash"], {"inout_name", "sum_in", "sum_out"}),
              QStringList({"Продажи|250.5|0", "Инкассация|0|100"}));

    // Each of these answers must be refused and leave the three stored rows in temp_cash as they
    // were.
    for (const char* bad : {"empty", "Read timed out", "5;Касса;1;Продажи;100;x;0;1", "5;Касса;1"}) {
        EXPECT_FALSE(reports.store_cash_answer(QString::fromUtf8(bad), &error)) << bad;
        EXPECT_EQ(sql::scalar(db(), "SELECT count(*) FROM temp_cash").toInt(), 3) << bad;
    }

    // Fields are an id, a name, a first name, a sum, an origin flag and a time; origin 0 reads
    // "Кабинет" and 1 "Приложение".
    ASSERT_TRUE(reports.store_dep_answer("7;Иванов;Анна;500;0;2026-12-15 10:00:00\n7;Иванов;Анна;250;1;2026-12-15 11:00:00\n"
                                         "8;Петров;Анна;-100;0;2026-12-15 12:00:00\n",
                                         &error));
    const auto dep = reports.dep_content(&error);
    ASSERT_TRUE(dep);
    EXPECT_EQ(pick(dep->datasets["dep"], {"fio", "origin", "depos"}),
              QStringList({"Иванов|Кабинет|500", "Иванов|Приложение|250", "Петров|Кабинет|-100"}));
    // 500 + 250 - 100 = 650.
    EXPECT_EQ(dep->variables["sumdep"], "650");
    EXPECT_EQ(dep->variables["postupl"], "Поступление");
    EXPECT_EQ(dep->variables["dtclosed"], "-");
}

TEST_P(ReportsTest, DispatcherRunsReportsByNameAndTheRegistersReports)
{
    seed_cafe_shift();
    TDM_REPORTS reports(ctx(), output);
    QString result;
    // Every named report is expected to succeed with an empty message and land in previewed, in
    // call order.
    for (const char* name : {"total", "big_akt", "salon", "refuse_report"}) {
        EXPECT_TRUE(reports.do_report(name, result)) << name;
        EXPECT_EQ(result, "") << name;
    }
    QStringList stems;
    for (const ReportContent& c : output.previewed)
        stems << c.stem;
    EXPECT_EQ(stems, QStringList({"total_report", "big_act", "salon_report", "refuses_report"}));

    // The X report answers "ok"; the Z report passes the fiscal device's answer through unchanged
    // and calls it once.
    EXPECT_TRUE(reports.do_report("x_rep", result));
    EXPECT_EQ(result, "ok");
    fiscal.z_answer = "Ошибка печати на ККМ: 107. Нет чековой ленты";
    EXPECT_TRUE(reports.do_report("z_rep", result));
    EXPECT_EQ(result, "Ошибка печати на ККМ: 107. Нет чековой ленты");
    EXPECT_EQ(fiscal.z_calls, 1);
    // An unknown name is refused with false.
    EXPECT_FALSE(reports.do_report("no_such_report", result));

    // Without back-office access the cash report says that nothing came.
    EXPECT_TRUE(reports.do_report("cash", result));
    EXPECT_EQ(result, "Не удалось получить остатки по кассе...");
}

TEST_P(ReportsTest, ChooserHidesByPointTypeAndRefusesAWrongPassword)
{
    TDM_REPORTS reports(ctx(), output);
    ReportChooser chooser(ctx(), reports);
    struct Case
    {
        const char* type;
        bool salon, refuses;
    };
    // The salon button shows only for types 0 and 4, refusals for all but 3 and 4, and the act for
    // every type.
    for (const Case& k : {Case{"0", true, true}, Case{"1", false, true}, Case{"2", false, true}, Case{"3", false, false},
                          Case{"4", true, false}, Case{"5", false, true}}) {
        ctx().settings().write("pointType", k.type);
        EXPECT_EQ(chooser.visible("btn_salon"), k.salon) << k.type;
        EXPECT_EQ(chooser.visible("btn_refuses"), k.refuses) << k.type;
        EXPECT_TRUE(chooser.visible("btn_act")) << k.type;
    }

    // The grouping switch: one or the other.
    chooser.check_without_grouping(true);
    EXPECT_TRUE(chooser.without_grouping());
    EXPECT_FALSE(chooser.by_divisions());
    chooser.check_by_divisions(true);
    EXPECT_FALSE(chooser.without_grouping());

    // With a password stored, the answer "0000" is expected to fail; run still returns true, but
    // shows the refusal text and previews nothing.
    exec("UPDATE s_automated_point SET pwdReportAktReal = 'deadbeef' WHERE id = 1");
    port().answer_input("0000");
    EXPECT_TRUE(chooser.run("btn_act"));
    EXPECT_TRUE(port().was_shown(ReportChooser::refusal_text()));
    EXPECT_TRUE(output.previewed.isEmpty());

    // Without a password the act opens grouped by division.
    exec("UPDATE s_automated_point SET pwdReportAktReal = NULL WHERE id = 1");
    EXPECT_TRUE(chooser.run("btn_act"));
    ASSERT_EQ(output.previewed.size(), 1);
    EXPECT_EQ(output.previewed[0].stem, "act");
    // The warehouse reports come with the stock part of the program.
    exec("UPDATE s_automated_point SET pwdReportRemains = 'deadbeef' WHERE id = 1");
    port().answer_input("0000");
    EXPECT_TRUE(chooser.run("btn_remains"));
}

// The templates on paper: each report renders to a PDF whose text shows its
// figures, and paper_58 picks the narrow variant where there is one.
TEST_P(ReportsTest, EveryReportPrintsToPdfAndPaper58PicksTheNarrowTemplate)
{
    seed_cafe_shift();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TDM_PRINT print(ctx());
    ReportDocuments documents(ctx(), print);
    TDM_REPORTS reports(ctx(), documents);
    // nullptr for the error is accepted; the cash and dep cases below need these answers stored.
    ASSERT_TRUE(reports.store_cash_answer("5;Касса 1;1;Продажи;100;250.5;0;350.5", nullptr));
    ASSERT_TRUE(reports.store_dep_answer("7;Иванов;Анна;500;0;2026-12-15 10:00:00", nullptr));
    QString error;
    struct Case
    {
        const char* name;
        std::optional<ReportContent> content;
        const char* expected_text;
    };
    // Each content is built once before the loop and then rendered for both widths.
    const QList<Case> cases = {
        {"total", reports.total_report_content(0, &error), "Наличные (Возврат) -50"},
        {"act", reports.act_content(false, &error), "ИТОГО: 180"},
        {"big_act", reports.big_act_content(&error), "Сметана"},
        {"refuses", reports.refuses_content(&error), "ИТОГО: -30"},
        {"returns", reports.return_content(&error), "Борщ (возврат)"},
        {"salon", reports.salon_content(&error), "Остается в кассе заведения"},
        {"cash", reports.cash_content(&error), "Приход: 250.5"},
        {"dep", reports.dep_content(&error), "Итого: 500"},
    };
    for (const bool narrow : {false, true}) {
        ctx().workplace().paper_58 = narrow;
        for (const Case& k : cases) {
            ASSERT_TRUE(k.content) << k.name;
            Report report;
            ASSERT_TRUE(documents.fill(report, *k.content, &error)) << k.name << error.toStdString();
            // The template file's base name must be the stem, with "_58" added only when paper_58
            // is on and the content has a narrow variant.
            const QString file = QFileInfo(report.template_path()).completeBaseName();
            const bool has_58 = k.content->has_58;
            EXPECT_EQ(file, k.content->stem + (narrow && has_58 ? "_58" : "")) << k.name;
            const QString pdf = QDir(folder.path()).filePath(file + ".pdf");
            ctx().workplace().default_printer_final = pdf;
            ASSERT_EQ(documents.print_report(*k.content), "") << k.name;
            // The text of each PDF must show the case's figure and the period heading.
            const QString text = pdf_text(pdf);
            EXPECT_TRUE(text.contains(QString::fromUtf8(k.expected_text))) << k.name << "\n" << text.toStdString();
            EXPECT_TRUE(text.contains("ОТ: ")) << k.name;
        }
    }
    // A picture of the total report for a person to look at.
    const QString shots = qEnvironmentVariable("ZERIMO_SCREENSHOTS");
    if (!shots.isEmpty()) {
        ctx().workplace().paper_58 = false;
        Report report;
        ASSERT_TRUE(documents.fill(report, *cases[0].content, &error));
        QDir().mkpath(shots);
        // Page images rendered at 150; the first page is saved.
        report.preview_pages(150).first().save(QDir(shots).filePath("total_report.png"));
    }
}

TEST_P(ReportsTest, ChooserFormRunsTheActWithoutGroupingAndPreviewPrints)
{
    seed_cafe_shift();
    // Type 3 hides the salon and refusal buttons, as in the chooser test.
    ctx().settings().write("pointType", "3");
    TDM_REPORTS recorded(ctx(), output);
    ReportChooser chooser(ctx(), recorded);
    TFM_SELECT_REPORT form(ctx(), chooser);
    form.show();
    EXPECT_TRUE(form.button("btn_salon")->isHidden());
    EXPECT_TRUE(form.button("btn_refuses")->isHidden());
    EXPECT_FALSE(form.button("btn_returns")->isHidden());
    auto* without = form.findChild<QPushButton*>("chk_without_grouping");
    auto* by_divisions = form.findChild<QPushButton*>("chk_by_divisions");
    ASSERT_TRUE(without && by_divisions);
    // The form opens grouped by divisions; one click on the other option swaps both checks.
    EXPECT_TRUE(by_divisions->isChecked());
    QTest::mouseClick(without, Qt::LeftButton);
    EXPECT_TRUE(without->isChecked());
    EXPECT_FALSE(by_divisions->isChecked());
    save_screenshot(&form, "report_chooser");
    // Running the act accepts the dialog and previews the act without grouping.
    QTest::mouseClick(form.button("btn_act"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(output.previewed.size(), 1);
    EXPECT_EQ(output.previewed[0].datasets["act"].first()["group_field"], "Без группировки");

    // The preview window shows the pages and prints on the final printer.
    QTemporaryDir folder;
    TDM_PRINT print(ctx());
    ReportDocuments documents(ctx(), print);
    ctx().workplace().default_printer_final = QDir(folder.path()).filePath("act.pdf");
    Report report;
    QString error;
    ASSERT_TRUE(documents.fill(report, output.previewed[0], &error)) << error.toStdString();
    // The print callback receives the already filled report, so the print button prints these
    // pages rather than building them again.
    ReportPreviewDialog preview(report, "Акт реализации", [&] { return documents.print_filled(report, "Акт реализации"); });
    preview.show();
    EXPECT_GE(preview.page_count(), 1);
    save_screenshot(&preview, "report_preview");
    QTest::mouseClick(preview.findChild<QPushButton*>("btn_print"), Qt::LeftButton);
    EXPECT_EQ(preview.last_print_error(), "");
    // The printed PDF must carry the ungrouped act.
    EXPECT_TRUE(pdf_text(ctx().workplace().default_printer_final).contains("Без группировки"));
}

TEST_P(ReportsTest, CashReportScreenRefreshesAndShowsTheReport)
{
    // With this flag set, the test expects the deposit button to be visible.
    exec("UPDATE s_automated_point SET useCumulativeSystem = 1 WHERE id = 1");
    QString answer = "empty";
    // The fetch stub returns the current value of answer for the cash path and a fixed deposit
    // line for any other path, so the test can change the cash answer between clicks.
    TDM_REPORTS reports(ctx(), output, [&answer](const QString& path, const TDM_REPORTS::FormFields&) {
        return path.endsWith("get_cash_report_data.php") ? answer : QStringLiteral("7;Иванов;Анна;500;0;2026-12-15 10:00:00");
    });
    TFM_CASH_REPORT form(ctx(), reports);
    form.show();
    EXPECT_EQ(form.cash_label()->text(), "Дата актуальных данных по кассе: \"НЕТ ДАННЫХ!\"");
    EXPECT_TRUE(form.findChild<QPushButton*>("btn_dep")->isVisible());

    QTest::mouseClick(form.findChild<QPushButton*>("btn_refresh"), Qt::LeftButton);
    // A refresh that gets "empty" changes the label to a second no-data text.
    EXPECT_EQ(form.cash_label()->text(), "Дата актуальных данных по кассе: ДАННЫХ НЕТ");

    // After a valid answer the cash button stores it and previews it; sum_end is the answer's last
    // field, 350.5.
    answer = "5;Касса 1;1;Продажи;100;250.5;0;350.5";
    QTest::mouseClick(form.findChild<QPushButton*>("btn_cash"), Qt::LeftButton);
    ASSERT_EQ(output.previewed.size(), 1);
    EXPECT_EQ(output.previewed[0].variables["sum_end"], "350.5");
    EXPECT_NE(form.cash_label()->text(), "Дата актуальных данных по кассе: ДАННЫХ НЕТ");
    save_screenshot(&form, "cash_report_screen");

    // The deposit button previews the deposit answer and sets the deposit date label.
    QTest::mouseClick(form.findChild<QPushButton*>("btn_dep"), Qt::LeftButton);
    ASSERT_EQ(output.previewed.size(), 2);
    EXPECT_EQ(output.previewed[1].variables["sumdep"], "500");
    EXPECT_TRUE(form.dep_label()->text().startsWith("Дата актуальных данных по депозитам: "));
}

// Runs every TEST_P of ReportsTest on each engine.
ZERIMO_ON_BOTH_ENGINES(ReportsTest);

} // namespace
