// Payments interrupted at each step on each kind of register (the emulated
// devices, real register classes), then a restart: every paid order ends
// with exactly one sale on the register, an unpaid one with none, and the
// manager is asked wherever the register cannot prove what it did.
#include "PaymentFixture.h"

#include "EmulatedBackend.h"
#include "FiscalDeviceFactory.h"
#include "PrintDriverEmulator.h"
#include "ShtrihEmulator.h"
#include "AtolEmulator.h"
#include "PortRegisterEmulator.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct Crash : std::runtime_error
{
    Crash() : std::runtime_error("crash") {}
};

// The payment fixture with the emulated devices in place of the counting register.
class RegisterKindTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto emulated = std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(), RegisterPasswords::load(ctx()));
        backend = emulated.get();
        factory = std::make_unique<FiscalDeviceFactory>(ctx(), std::move(emulated));
        factory->install();
        payment = new_payment();
    }
    void TearDown() override
    {
        payment.reset();
        factory.reset();
        PaymentTest::TearDown();
    }

    // The sale documents of `sum` the register made, as its memory or its tape says.
    int sales_of(int kind, double sum)
    {
        if (kind == 100) {
            int n = 0;
            for (const QString& line : backend->print_driver().tape())
                n += line == QStringLiteral("ИТОГ: ") + QString::number(sum);
            return n;
        }
        const EmulatedDevice& device = kind == 0 ? static_cast<EmulatedDevice&>(backend->shtrih())
            : kind == 1                          ? static_cast<EmulatedDevice&>(backend->port_register())
                                                 : static_cast<EmulatedDevice&>(backend->atol());
        int n = 0;
        for (const EmulatedDevice::Document& d : device.documents())
            n += d.kind == QLatin1String("sale") && qFuzzyCompare(d.sum, sum);
        return n;
    }
    EmulatedDevice* device(int kind)
    {
        switch (kind) {
        case 0: return &backend->shtrih();
        case 1: return &backend->port_register();
        case 2: return &backend->atol();
        default: return nullptr;
        }
    }
    // The register's own close, where a lost answer hurts most.
    static QString close_method(int kind)
    {
        return kind == 0 ? QStringLiteral("CloseCheck") : kind == 1 ? QStringLiteral("CloseReceipt") : QStringLiteral("Delivery");
    }

    EmulatedBackend* backend = nullptr;
    std::unique_ptr<FiscalDeviceFactory> factory;
};

const char* kind_name(int kind)
{
    switch (kind) {
    case 0: return "Shtrih";
    case 1: return "port register";
    case 2: return "ATOL";
    case 100: return "receipt-printer driver";
    default: return "no register";
    }
}

TEST_P(RegisterKindTest, AnInterruptedPaymentEndsRegisteredOnceOnEveryKindOfRegister)
{
    // What each register can prove: Shtrih and ATOL read their memory; the
    // port register knows its number only; the driver library nothing.
    enum Proof { Memory, NumberOnly, Nothing, NoRegister };
    const struct Kind
    {
        int which;
        Proof proof;
    } kinds[] = {{0, Memory}, {2, Memory}, {1, NumberOnly}, {100, Nothing}, {-2, NoRegister}};
    const struct Fault
    {
        const char* step; // where the payment stops; "lost" the register stops answering while closing
        bool register_took;
    } faults[] = {{"recorded", false}, {"fiscal_ok", true}, {"before_commit", true}, {"committed", true}, {"lost", true}};

    double price = 100;
    for (const Kind& k : kinds)
        for (const Fault& f : faults) {
            const bool lost = QLatin1String(f.step) == QLatin1String("lost");
            if (lost && (k.which == 100 || k.which < 0))
                continue; // no answer to lose: the library and no register answer at once
            SCOPED_TRACE(std::string(kind_name(k.which)) + ", " + f.step);
            ctx().workplace().use_FR = k.which < 0 ? 0 : 1;
            ctx().workplace().which_fr_use = std::max(k.which, 0);
            price += 1; // every order its own sum, so the register's documents tell them apart
            const int id = printed_order({{1, 1, price}});
            script_cash(QString::number(price));
            if (lost) {
                device(k.which)->lose_connection_after(close_method(k.which), QStringLiteral("Нет связи с ФР"));
                EXPECT_FALSE(payment->pay_at_desk(id));
                device(k.which)->clear_faults();
            } else {
                payment->at_step = [&](const char* step) {
                    if (QLatin1String(step) == QLatin1String(f.step))
                        throw Crash();
                };
                EXPECT_THROW(payment->pay_at_desk(id), Crash);
                base().rollback_transaction(); // what the database does for a dead connection
            }
            const bool taken = f.register_took && k.proof != NoRegister;
            const bool committed = QLatin1String(f.step) == QLatin1String("committed");
            ASSERT_EQ(sales_of(k.which, price), taken ? 1 : 0);

            // The restart. Where the register cannot prove it, the manager
            // reads the tape and says; that is asked once, and noted.
            payment = new_payment();
            const bool asked = !committed
                && ((k.proof == NumberOnly && taken) || k.proof == Nothing);
            if (asked)
                port().answer_choice(1, taken ? 0 : 1);
            const int messages_before = value("SELECT COUNT(*) FROM z_manage_msg").toInt();
            const auto questions = [&] {
                return int(port().shown().filter("фискальный регистратор не может подтвердить").size());
            };
            const int questions_before = questions();
            ASSERT_TRUE(payment->reconcile()) << port().shown().join(" | ").toStdString();
            EXPECT_EQ(questions() - questions_before, asked ? 1 : 0);
            EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
            EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt() == 1, taken || committed);
            if (!committed)
                EXPECT_GT(value("SELECT COUNT(*) FROM z_manage_msg").toInt(), messages_before) << "the manager is told";

            // Paid now or paid again: one sale on the register either way.
            script_cash(QString::number(price));
            payment->at_step = nullptr;
            EXPECT_EQ(payment->pay_at_desk(id), !(taken || committed));
            EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
            EXPECT_EQ(sales_of(k.which, price), k.proof == NoRegister ? 0 : 1);
        }
}

// A register document between a payment in doubt and its reconciliation (an
// X report printed to check the register, an annulled receipt) moves the
// number too: it never passes for the sale. Through the program every such
// document settles the payment first; printed on the register's own keys,
// the register's memory tells it apart.
TEST_P(RegisterKindTest, OtherRegisterDocumentsNeverPassForTheSale)
{
    ctx().workplace().which_fr_use = 0;
    ShtrihEmulator& shtrih = backend->shtrih();
    struct Case
    {
        const char* name;
        bool took;
        bool own_keys; // the X report printed on the register itself
    } cases[] = {{"not taken, X report through the program", false, false},
                 {"not taken, X report on the register's keys", false, true},
                 {"taken, X report through the program", true, false}};
    double price = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        price += 10;
        const int id = printed_order({{1, 1, price}});
        script_cash(QString::number(price));
        if (c.took) {
            shtrih.lose_connection_after("CloseCheck", "Нет связи с ФР");
        } else {
            // The close never reached the register, and it stopped answering.
            shtrih.throw_on("CloseCheck", "Нет связи с ФР");
            shtrih.throw_on("GetShortECRStatus", "Нет связи с ФР", 1, 1); // the status check before goes through
        }
        EXPECT_FALSE(payment->pay_at_desk(id));
        shtrih.clear_faults();
        ASSERT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 1) << "in doubt, kept";

        if (c.own_keys) {
            const int before = shtrih.last_document_number();
            shtrih.call("Connect");
            shtrih.call("CancelCheck");
            shtrih.call("PrintReportWithoutCleaning");
            shtrih.call("Disconnect");
            ASSERT_EQ(shtrih.last_document_number(), before + 2) << "an annulled receipt and an X report";
            ASSERT_TRUE(payment->reconcile());
        } else {
            factory->registers().x_report();
        }
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), c.took ? 1 : 0)
            << "paid only by the register's sale";
        EXPECT_EQ(sales_of(0, price), c.took ? 1 : 0);
        if (!c.took) {
            script_cash(QString::number(price));
            EXPECT_TRUE(payment->pay_at_desk(id));
            EXPECT_EQ(sales_of(0, price), 1);
        }
    }
}

ZERIMO_ON_BOTH_ENGINES(RegisterKindTest);

} // namespace
