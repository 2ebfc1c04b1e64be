#pragma once

#include "OrderFixture.h"
#include "OrderPayment.h"
#include "ReceiptDoubt.h"
#include "DividePayLogic.h"
#include "TDM_WORK_BASE.h"

#include <functional>
#include <memory>

// A fiscal register that keeps its documents like a real one: every
// document it makes (a sale, also one it took and then failed to answer, an
// annulled leftover receipt, a cash document, an X or Z report) moves its
// number, and its memory tells each document's kind and sum when
// `memory_readable`; `answer` is what it says to a receipt.
// `before_receipt` runs as a receipt starts (the register's own status check).
class CountingRegister : public FiscalRegistration, public ReceiptDoubt
{
public:
    QString print_fiscal_receipt(int order_id, const QString& kind) override
    {
        if (before_receipt)
            before_receipt();
        if (non_fiscal_order == order_id) {
            non_fiscal_order = 0;
            return QStringLiteral("ok");
        }
        if (answer == QLatin1String("ok") || takes_then_fails) {
            sales.append(order_id);
            documents.append({kind, total_of ? total_of(order_id) : 0});
        }
        return answer;
    }
    int FR_money(const QString& direction, double amount) override
    {
        money_calls << direction + ' ' + QString::number(amount);
        if (money_answer == 1)
            documents.append({direction == QLatin1String("in") ? QStringLiteral("cash_in") : QStringLiteral("cash_out"), amount});
        return money_answer;
    }
    QString x_report() override
    {
        documents.append({QStringLiteral("x_report"), 0});
        return QStringLiteral("ok");
    }
    QString z_report() override
    {
        documents.append({QStringLiteral("z_report"), 0});
        return QStringLiteral("ok");
    }
    int last_document_number() override { return readable ? int(documents.size()) + 100 : -1; }
    std::optional<FiscalDocument> find_document(int number) override
    {
        const int index = number - 101;
        if (!readable || !memory_readable || index < 0 || index >= documents.size())
            return std::nullopt;
        return documents.at(index);
    }
    int receipt_in_doubt() const override { return answer == QLatin1String("ok") ? -1 : in_doubt; }
    void set_non_fiscal_payment(int order_id) override { non_fiscal_order = order_id; }
    // A receipt an interrupted payment left open is annulled: a document.
    void annul_open_receipt() override
    {
        if (std::exchange(receipt_left_open, false))
            annul();
    }
    void annul() { documents.append({QStringLiteral("annulled"), 0}); }

    QList<int> sales;
    QList<FiscalDocument> documents;
    QString answer = QStringLiteral("ok");
    bool takes_then_fails = false;
    bool readable = true;
    bool memory_readable = true;
    bool receipt_left_open = false;
    int non_fiscal_order = 0;
    int money_answer = 1;
    QStringList money_calls;
    int in_doubt = -1; // a failure's document number from before the receipt, when it is in doubt
    std::function<void()> before_receipt;
    std::function<double(int order_id)> total_of; // the sum a receipt of the order registers
};

// The paper documents, with a failure on demand.
class PaperLog : public OrderPrinting
{
public:
    QString print_order(int id, const QString&, bool) override { return log(QStringLiteral("pre:%1").arg(id)); }
    QString print_sub_ord(int id, const QString&, const QString& kind) override { return log(kind + ':' + QString::number(id)); }
    QString print_ord_pay(int id, const QString&, const QString&, bool, const QString&) override
    {
        return log(QStringLiteral("pay:%1").arg(id));
    }
    QStringList printed;
    QString fail_with;

private:
    QString log(const QString& what)
    {
        printed << what;
        return fail_with;
    }
};

// The dialogs played by a script: each gets the logic and acts on it as a
// person would, answering the dialog's result.
class ScriptedDialogs : public PaymentDialogs
{
public:
    int exec_pay_form(PayFormLogic& form) override
    {
        ++pay_forms;
        return pay_form ? pay_form(form) : pay_result::kCancel;
    }
    bool exec_divide_pay(DividePayLogic& divide) override { return divide_pay && divide_pay(divide); }

    std::function<int(PayFormLogic&)> pay_form;
    std::function<bool(DividePayLogic&)> divide_pay;
    int pay_forms = 0;
};

// The order venue with the point's payment types (1 cash, 2 card, 3
// deposit), a register and printers, and the cashier Анна at the desk.
class PaymentTest : public OrderDatabaseTest
{
protected:
    void SetUp() override;

    // A printed order of `lines` (item, count, price) saved as the sales screen does; its id.
    int printed_order(const QList<std::tuple<int, double, double>>& lines, bool printed = true);
    QVariant value(const QString& statement, const QVariantList& values = {});
    std::unique_ptr<OrderPayment> new_payment();
    // Pays by typing `amount` in the dialog with type row `row` and pressing "Оплата".
    void script_cash(const QString& amount, int row = 0);

    CountingRegister fiscal;
    PaperLog paper;
    ScriptedDialogs dialogs;
    std::unique_ptr<TDM_WORK_BASE> work;
    std::unique_ptr<OrderPayment> payment;
};
