/*
 * Sets up the payment tests: four payment types, with the point's cash, slip and cumulative types
 * set to 1, 2 and 3, the counting register and paper log plugged in, and a fresh OrderPayment over
 * a TDM_WORK_BASE. The register's total_of reads the order's totalsum, so every document it
 * records carries that sum.
 */
#include "PaymentFixture.h"

#include "TDM_BASE.h"
#include "sql_util.h"

void PaymentTest::SetUp()
{
    OrderDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    exec("UPDATE s_automated_point SET cashid = 1, slipid = 2, cumulativeTypePay = 3 WHERE id = 1");
    exec("INSERT INTO s_types_of_payment (id, name, mark_deleted) VALUES (1, 'Наличные', 0), (2, 'Банковская карта', 0), "
         "(3, 'Депозит', 0), (4, 'Бонусы', 0)");
    ctx().run().interface_code = 2;
    ctx().workplace().use_FR = 1;
    ctx().workplace().allowdividepaytype = 1;
    ctx().devices().fiscal = &fiscal;
    fiscal.total_of = [this](int order_id) { return value("SELECT totalsum FROM d_order WHERE id = ?", {order_id}).toDouble(); };
    ctx().devices().printing = &paper;
    // work must exist before new_payment, which binds the payment to *work.
    work = std::make_unique<TDM_WORK_BASE>(ctx());
    payment = new_payment();
}

std::unique_ptr<OrderPayment> PaymentTest::new_payment() { return std::make_unique<OrderPayment>(ctx(), *work, dialogs); }

// Recalculated, then saved inside a transaction; EXPECT rather than ASSERT lets the commit still
// run after a failed step, and then the id answered may be 0 or less.
int PaymentTest::printed_order(const QList<std::tuple<int, double, double>>& spec, bool printed)
{
    order_header_struct h = header();
    QList<order_table_struct> lines;
    for (const auto& [item, count, price] : spec)
        lines.append(line(item, count, price));
    work->recalc_order(h, lines);
    EXPECT_TRUE(base().start_transaction());
    const int id = work->save_to_base(h, lines, false);
    EXPECT_GT(id, 0);
    if (printed)
        EXPECT_TRUE(work->set_printed_order(id, db()));
    EXPECT_TRUE(base().commit_transaction());
    return id;
}

QVariant PaymentTest::value(const QString& statement, const QVariantList& values)
{
    return sql::scalar(db(), statement, values);
}

void PaymentTest::script_cash(const QString& amount, int row)
{
    // Captured by value because the script runs later, when the payment opens the dialog; it
    // answers the form's result only when the press succeeds, else a cancel.
    dialogs.pay_form = [amount, row](PayFormLogic& form) {
        form.choose_type(row);
        form.set_entry(amount);
        return form.btn_payClick() ? form.result : pay_result::kCancel;
    };
}
