/*
 * Seeds the shared venue for document tests and offers helpers that fail the test on bad SQL.
 * add_order inserts an order whose totals agree with its lines. SetUp loads the schema and the
 * reference rows, then sets the run's point id to 1 and workplace id to 7. These are the same
 * literals add_order writes into d_order. add_order sums the top-level lines first, inserts the
 * order, then inserts the lines in list order. A combo child's parent index is turned into the id
 * of a line inserted earlier in the same call.
 */
#include "PrintFixture.h"

#include "sql_util.h"
#include "texts.h"

void PrintDatabaseTest::SetUp()
{
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(load_schema());
    // The quote in nameForPrint and the apostrophes (doubled '' inside SQL literals) reach the
    // documents as Кафе "У моря", О'Брайен and Д'Артаньян, as the document tests expect.
    exec("INSERT INTO s_automated_point (id, name, nameForPrint, infostring, cashid, slipid) VALUES "
         "(1, 'Кафе у моря', 'Кафе \"У моря\"', 'Спасибо, ждём вас снова!', 1, 2)");
    exec("INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта'), (3, 'Бонусы')");
    exec("INSERT INTO s_employee (id, name, isuser) VALUES (1, 'Анна', 1), (2, 'О''Брайен', 1)");
    exec("INSERT INTO s_clients (id, name, address, phone, info) VALUES "
         "(1, 'Д''Артаньян', 'ул. Абая, 1', '+7 700 000 00 01', 'VIP'), (2, 'Мария', NULL, NULL, NULL)");
    exec("INSERT INTO s_objects (id, name) VALUES (5, 'Стол 5')");
    exec("INSERT INTO s_printers (id, name, sysname) VALUES (1, 'Кухня', 'kitchen'), (2, 'Бар', 'bar')");
    exec("INSERT INTO s_subdivision (id, name, printerid) VALUES (1, 'Горячий цех', 1), (2, 'Бар', 2), "
         "(3, 'Холодный цех', 1)");
    exec("INSERT INTO s_items (id, name, price, complex) VALUES (10, 'Борщ', 1500, 0), (11, 'Плов', 2000, 0), "
         "(12, 'Чай', 300, 0), (13, 'Салат', 900, 0), (14, 'Компот', 250, 0), (20, 'Бизнес-ланч', 2500, 1)");
    ctx().run().idap = 1;
    ctx().run().wpid = 7;
}

void PrintDatabaseTest::exec(const QString& statement, const QVariantList& values)
{
    QString error;
    // ASSERT in a void helper returns only from this helper. The calling test keeps running after
    // a failed statement, so later checks may fail as well.
    ASSERT_TRUE(sql::exec(db(), statement, values, &error)) << error.toStdString() << "\n" << statement.toStdString();
}

QString PrintDatabaseTest::value(const QString& statement, const QVariantList& values)
{
    // Returns the first column as text whatever its type, so counts and sums are compared as
    // strings such as "2".
    return sql::scalar(db(), statement, values).toString();
}

int PrintDatabaseTest::add_order(const Order& o, const QList<Line>& lines, QList<int>* line_ids)
{
    double total = 0, discount = 0, service = 0;
    for (const Line& l : lines) {
        // Combo components (parent >= 0) stay out of the order totals. For example, Борщ 2 × 1500
        // with discount 150 and service 300 adds 3000 - 150 + 300 = 3150 to total.
        if (l.parent >= 0)
            continue;
        total += l.quantity * l.price - l.discount + l.service;
        discount += l.discount;
        service += l.service;
    }
    // idautomated_point and wpid are written as 1 and 7, matching ctx().run() from SetUp. An
    // invalid paid_at is stored as a typed NULL, so dtclose stays empty for unpaid orders.
    exec("INSERT INTO d_order (idout, creationdt, employeeid, clientid, objectid, guestcount, discountpercent, "
         "discountsum, servicepercent, servicesum, totalsum, sumfromclient, paymentid, printed, closed, note, "
         "barcode, idautomated_point, wpid, dtclose, emp_pay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
         "1, 7, ?, ?)",
         {o.idout, texts::db_datetime(o.created), o.employee, o.client, o.table, o.guests, o.discount_percent,
          discount, o.service_percent, service, total, o.sum_from_client, o.paymentid, o.printed, o.closed, o.note,
          o.barcode, o.paid_at.isValid() ? QVariant(texts::db_datetime(o.paid_at)) : QVariant(QMetaType(QMetaType::QString)),
          o.emp_pay});
    const int order_id = int(sql::last_insert_id(db()));
    QList<int> ids;
    for (const Line& l : lines) {
        // parent indexes a line earlier in this list. ids.value gives 0 for an index not yet
        // inserted, which is the same as a top-level line.
        const int parent = l.parent >= 0 ? ids.value(l.parent) : 0;
        const double sum = l.quantity * l.price;
        // sum is quantity × price, and salesum is sum - discount + service. Each line's dt is the
        // creation time plus one minute per line already inserted, so lines keep a strict time
        // order.
        exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum, discountsum, "
             "servicesum, note, printerid, printed, dt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {order_id, l.item, parent, l.quantity, l.price, sum, sum - l.discount + l.service, l.discount, l.service,
              l.note, l.subdivision, l.printed, texts::db_datetime(o.created.addSecs(60 * ids.size()))});
        ids << int(sql::last_insert_id(db()));
    }
    // line_ids is optional. When given, it receives the new ids in the same order as lines.
    if (line_ids)
        *line_ids = ids;
    return order_id;
}
