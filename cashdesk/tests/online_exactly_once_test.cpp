// Payments registered on the online fiscal services, interrupted at each
// step and then restarted: every paid order ends with exactly one receipt at
// the service, an unpaid one with none, and nothing is paid unregistered.
#include "PaymentFixture.h"

#include "EmulatedBackend.h"
#include "FiscalDeviceFactory.h"
#include "IkkmDeviceServer.h"
#include "StringArrayPlugin.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <stdexcept>

namespace {

struct Crash : std::runtime_error
{
    Crash() : std::runtime_error("crash") {}
};

// Builds the emulated registers, points the Web-Kassa plugin at the plugin folder, and starts a
// local iKKM server on port 0, so any free port is used. The server's address and key are stored
// where the iKKM register reads them, with a 300 ms timeout so that a lost answer fails quickly.
class OnlineServiceTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto emulated = std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(), RegisterPasswords::load(ctx()));
        factory = std::make_unique<FiscalDeviceFactory>(ctx(), std::move(emulated));
        factory->install();
        factory->registers().web_kassa().set_library_folders({QStringLiteral(ZERIMO_PLUGIN_DIR)});
        QString error;
        ASSERT_TRUE(device.start("127.0.0.1", 0, &error)) << error.toStdString();
        base().set_option(IkkmRegister::kAddressOption, device.address());
        ASSERT_TRUE(factory->registers().ikkm().store_api_key(device.key()));
        factory->registers().ikkm().set_timeout_ms(300);
        payment = new_payment();
    }
    // Stops the server first, then releases objects in the reverse of their creation order.
    void TearDown() override
    {
        device.stop();
        payment.reset();
        factory.reset();
        PaymentTest::TearDown();
    }

    // Loads the plugin anew for each call and adds the data folder to the arguments. A failed load
    // or call records a non-fatal failure and returns an empty object.
    QJsonObject web_kassa(const QString& entry, QJsonObject args = {})
    {
        QString error;
        auto plugin = StringArrayPlugin::load("WEB_Kassa.dll", {QStringLiteral(ZERIMO_PLUGIN_DIR)}, &error);
        args.insert("program_folder", ctx().paths().data_dir);
        QJsonObject result;
        EXPECT_TRUE(plugin && plugin->invoke(entry, args, &result, &error)) << error.toStdString();
        return result;
    }
    // The receipts of `sum` the service holds.
    int receipts_of(int kind, double sum)
    {
        int n = 0;
        if (kind == 4) {
            for (const IkkmDeviceServer::Receipt& r : device.receipts())
                n += r.sale && r.amount == qint64(sum);
            return n;
        }
        for (const QJsonValue& d : web_kassa("Emulator_State").value("documents").toArray())
            n += d.toObject().value("kind") == "sale" && qFuzzyCompare(d.toObject().value("sum").toDouble(), sum);
        return n;
    }
    // The service takes the receipt and its answer is lost; the check after it gets no answer either.
    void lose_the_answer(int kind)
    {
        // Web-Kassa: the plugin emulator loses exactly one answer.
        if (kind == 99) {
            web_kassa("Emulator_SetFault", {{"mode", "lost_answer"}, {"count", 1}});
            return;
        }
        // iKKM: the check endpoint is scripted before and after the next /api answer is lost, so
        // the check that follows the lost receipt learns nothing either.
        device.script("/apicheck", "0");
        device.lose_next_answer("/api", 2000);
        device.script("/apicheck", "");
    }

    IkkmDeviceServer device;
    std::unique_ptr<FiscalDeviceFactory> factory;
};

TEST_P(OnlineServiceTest, AnInterruptedPaymentEndsRegisteredOnce)
{
    const struct Fault
    {
        const char* step; // where the payment stops; "lost" the service's answer never comes
        bool service_took;
    } faults[] = {{"recorded", false}, {"fiscal_ok", true}, {"before_commit", true}, {"committed", true}, {"lost", true}};

    double price = 100;
    // Web-Kassa runs first, so its five cases use prices 101 to 105 and iKKM's use 106 to 110;
    // each receipt sum is unique.
    for (const int kind : {99, 4})
        for (const Fault& f : faults) {
            const bool lost = QLatin1String(f.step) == QLatin1String("lost");
            SCOPED_TRACE(std::string(kind == 4 ? "iKKM, " : "Web-Kassa, ") + f.step);
            ctx().workplace().which_fr_use = kind;
            price += 1;
            const int id = printed_order({{1, 1, price}});
            script_cash(QString::number(price));
            bool paid_at_once = false;
            if (lost) {
                lose_the_answer(kind);
                // Web-Kassa finds the receipt by its number at once; the silent iKKM leaves it in doubt.
                paid_at_once = payment->pay_at_desk(id);
                EXPECT_EQ(paid_at_once, kind == 99);
            } else {
                payment->at_step = [&](const char* step) {
                    if (QLatin1String(step) == QLatin1String(f.step))
                        throw Crash();
                };
                EXPECT_THROW(payment->pay_at_desk(id), Crash);
                base().rollback_transaction();
            }
            // A Web-Kassa payment that found its receipt at once counts as committed, so the
            // restart must leave it paid and the retry must refuse it.
            const bool committed = QLatin1String(f.step) == QLatin1String("committed") || paid_at_once;
            // Before the restart the service holds the receipt exactly when it took it. The
            // "recorded" crash happens before anything reaches the service.
            ASSERT_EQ(receipts_of(kind, price), f.service_took ? 1 : 0);

            // The restart: the service's answer decides, nobody has to be asked.
            payment = new_payment();
            // Only messages shown after this point are searched: unlike a register, the service's
            // answer settles the payment, so the manager is never asked.
            const qsizetype shown_before = port().shown().size();
            ASSERT_TRUE(payment->reconcile()) << port().shown().join(" | ").toStdString();
            EXPECT_TRUE(port().shown().mid(shown_before).filter("не может подтвердить").isEmpty());
            EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
            EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt() == 1, f.service_took || committed);

            // Paid now or paid again: one receipt either way.
            script_cash(QString::number(price));
            payment->at_step = nullptr;
            // The retry pays only an order the restart left unpaid; either way the service ends
            // with one receipt of this sum.
            EXPECT_EQ(payment->pay_at_desk(id), !(f.service_took || committed));
            EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 1);
            EXPECT_EQ(receipts_of(kind, price), 1);
        }
}

// The service refuses the receipt: the Web-Kassa emulator gives an error once, and the iKKM /api
// is scripted to answer -3. The order stays open with no pending record and no receipt.
TEST_P(OnlineServiceTest, ARefusedReceiptLeavesTheOrderUnpaid)
{
    for (const int kind : {99, 4}) {
        SCOPED_TRACE(kind);
        ctx().workplace().which_fr_use = kind;
        const int id = printed_order({{1, 1, 250}});
        script_cash("250");
        if (kind == 99)
            web_kassa("Emulator_SetFault", {{"mode", "error"}, {"text", "Смена превысила 24 часа"}, {"count", 1}});
        else
            device.script("/api", "-3");
        EXPECT_FALSE(payment->pay_at_desk(id));
        EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {id}).toInt(), 0);
        EXPECT_EQ(value("SELECT COUNT(*) FROM c_pending_registration").toInt(), 0);
        EXPECT_EQ(receipts_of(kind, 250), 0);
    }
}

ZERIMO_ON_BOTH_ENGINES(OnlineServiceTest);

} // namespace
