/*
 * Sets up the shared fixtures for the fiscal tests. make_factory builds an EmulatedBackend on the
 * data folder, hands it to a FiscalDeviceFactory, installs the factory, fixes the clock and sets
 * the workplace to register kind 0. Both FiscalDbTest and FiscalDeviceTest call it from SetUp.
 * FiscalDbTest first loads the schema and seeds one point, three payment types, an employee, a
 * client and three items. add_order then writes one d_order row with its t_order lines and
 * t_order_price_type splits. The backend pointer is taken before ownership moves into the factory,
 * and TearDown resets the factory before the base tears the database down.
 */
#include "FiscalFixture.h"

#include "sql_util.h"
#include "texts.h"

namespace {

std::unique_ptr<FiscalDeviceFactory> make_factory(AppContext& ctx, EmulatedBackend** backend)
{
    // The raw pointer is copied out before the unique_ptr is moved into the factory, so tests can
    // reach the emulators directly.
    auto emulated = std::make_unique<EmulatedBackend>(ctx.paths().data_dir, ctx.clock(), RegisterPasswords::load(ctx));
    *backend = emulated.get();
    auto factory = std::make_unique<FiscalDeviceFactory>(ctx, std::move(emulated));
    factory->install();
    // With a fixed clock, every timestamp the emulators and receipts see is the same on every run.
    // Tests move it on only through advance_seconds.
    ctx.clock().set_fixed(QDateTime(QDate(2026, 3, 14), QTime(13, 0, 0)));
    ctx.workplace().use_FR = 1;
    // Kind 0 is the starting register kind. Tests switch which_fr_use per case to reach the other
    // kinds.
    ctx.workplace().which_fr_use = 0;
    return factory;
}

} // namespace

QString dots(const QString& left, const QString& right)
{
    // Fills the gap so the result is 32 characters wide. For "ИТОГ" and "=500.00" (4 and 7
    // characters) it inserts 21 dots.
    return left + QString(32 - left.size() - right.size(), QLatin1Char('.')) + right;
}

QString spaced(const QString& left, const QString& right)
{
    // Same as dots but pads with spaces, the form the register's total line takes on the tape.
    return left + QString(32 - left.size() - right.size(), QLatin1Char(' ')) + right;
}

void FiscalDbTest::SetUp()
{
    DatabaseTest::SetUp();
    // Seeds nothing if the base SetUp skipped the test or failed fatally.
    if (IsSkipped() || HasFatalFailure())
        return;
    // The schema must exist before any of the seeding inserts below.
    ASSERT_NO_FATAL_FAILURE(load_schema());
    exec("INSERT INTO s_automated_point (id, name, nameForPrint, infostring, cashid, slipid) VALUES "
         "(1, 'Кафе', 'Кафе', 'Спасибо, ждём вас снова!', 1, 2)");
    exec("INSERT INTO s_types_of_payment (id, name) VALUES (1, 'Наличные'), (2, 'Карта'), (3, 'Бонусы')");
    exec("INSERT INTO s_employee (id, name, isuser) VALUES (1, 'Анна', 1)");
    exec("INSERT INTO s_clients (id, name) VALUES (1, 'Мария')");
    exec("INSERT INTO s_items (id, name, price, complex) VALUES (10, 'Борщ', 1500, 0), (11, 'Плов', 2000, 0), "
         "(12, 'Чай', 300, 0)");
    ctx().run().idap = 1;
    // The factory is built only after the rows it may read are in place.
    factory = make_factory(ctx(), &backend);
}

void FiscalDbTest::TearDown()
{
    factory.reset();
    DatabaseTest::TearDown();
}

void FiscalDbTest::exec(const QString& statement, const QVariantList& values)
{
    QString error;
    // A fatal assertion inside this void helper returns only from exec, not from the test. The
    // message carries the driver's error and the failing statement.
    ASSERT_TRUE(sql::exec(db(), statement, values, &error)) << error.toStdString() << "\n" << statement.toStdString();
}

QString FiscalDbTest::value(const QString& statement, const QVariantList& values)
{
    // Returns the first column of the first row as text. Unlike exec, it asserts nothing.
    return sql::scalar(db(), statement, values).toString();
}

int FiscalDbTest::add_order(const Order& o)
{
    double lines_sum = 0;
    for (const Line& l : o.lines)
        lines_sum += l.quantity * l.price;
    const double total = o.total.value_or(lines_sum + o.service_sum - o.discount_sum);
    // Every order is stored closed, for employee 1, point 1 and workplace 7. Its creation time is
    // fixed just under half an hour before the fixture's clock, which receipts print as the
    // order's time.
    exec("INSERT INTO d_order (idout, creationdt, employeeid, clientid, discountpercent, discountsum, servicepercent, "
         "servicesum, totalsum, sumfromclient, paymentid, closed, idautomated_point, wpid) "
         "VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 7)",
         {o.idout, texts::db_datetime(QDateTime(QDate(2026, 3, 14), QTime(12, 30, 5))), o.client, o.discount_percent,
          o.discount_sum, o.service_percent, o.service_sum, total, o.sum_from_client, o.paymentid});
    // The new d_order id becomes orderid for the lines and splits. This relies on no other insert
    // running in between.
    const int order_id = int(sql::last_insert_id(db()));
    for (const Line& l : o.lines) {
        // sum and salesum are both quantity×price with no per-line discount. A negative quantity,
        // as in a return, gives a negative sum.
        const double sum = l.quantity * l.price;
        exec("INSERT INTO t_order (orderid, itemid, parentid, quantity, price, sum, salesum, printerid, printed, dt) "
             "VALUES (?, ?, 0, ?, ?, ?, ?, 0, ?, ?)",
             {order_id, l.item, l.quantity, l.price, sum, sum, l.printed,
              texts::db_datetime(QDateTime(QDate(2026, 3, 14), QTime(12, 31, 0)))});
    }
    // Splits are written only when the order lists them. Together with paymentid 0 they describe a
    // mixed payment.
    for (const Split& s : o.split)
        exec("INSERT INTO t_order_price_type (orderid, pricetypeid, sum, isgroup) VALUES (?, ?, ?, ?)",
             {order_id, s.type, s.sum, s.isgroup});
    return order_id;
}

// No database here: only the factory and its emulators are created.
void FiscalDeviceTest::SetUp() { factory = make_factory(ctx(), &backend); }
