/*
 * Tests the Ikkm register path end to end against an IkkmDeviceServer listening on a loopback
 * port, on top of the seeded FiscalDbTest database. The fixture's SetUp starts the server, selects
 * register kind 4, stores the server's address as an option and its starting key, and swaps
 * card-payment waiting for ClockWait. Tests add an order and call print_fiscal_receipt. They then
 * inspect the receipts the server recorded, its scripted answers and request counts, the messages
 * shown and the stored key. ikkm_error_text's mapping of answer codes to messages is checked on
 * its own without a device.
 */
#include "FiscalFixture.h"

#include "IkkmDeviceServer.h"
#include "IkkmRegister.h"
#include "IkkmTexts.h"
#include "SecretBox.h"
#include "WorkstationSettings.h"

#include <QFile>
#include <memory>

namespace {

// Waits by moving the program's clock on: the card payment's checks run at
// once, and the clock shows how long a person would have waited.
class ClockWait : public CardPaymentWait
{
public:
    explicit ClockWait(Clock& clock) : clock_(clock) {}
    void begin(const QString& text) override { screens << text; }
    void end() override { screens << "end"; }
    // Runs the continuation synchronously after moving the clock by whole seconds: 5000 ms moves
    // it 5 s and 999 ms moves it 0 s. The during_wait hook runs first, while the payment is still
    // pending.
    void after(int ms, std::function<void()> then) override
    {
        ++waits;
        clock_.advance_seconds(ms / 1000);
        if (during_wait)
            during_wait();
        then();
    }

    // Holds each begin text and an "end" for each end, in call order.
    QStringList screens;
    int waits = 0;
    // Lets a test act in the middle of a wait, for instance start a second payment.
    std::function<void()> during_wait;

private:
    Clock& clock_;
};

} // namespace

// The iKKM device: the emulated device on a loopback port.
class Ikkm : public FiscalDbTest
{
protected:
    void SetUp() override
    {
        FiscalDbTest::SetUp();
        // Nothing else is started if the database part of the fixture skipped or failed.
        if (IsSkipped() || HasFatalFailure())
            return;
        device = std::make_unique<IkkmDeviceServer>(QStringLiteral("1001"));
        QString error;
        // Port 0 lets the system choose a free port. address() then reports the one actually
        // bound.
        ASSERT_TRUE(device->start("127.0.0.1", 0, &error)) << error.toStdString();
        app().workplace().which_fr_use = 4;
        base().set_option(IkkmRegister::kAddressOption, device->address());
        // The stored key matches the "1001" the server was constructed with, so the first request
        // is accepted.
        ASSERT_TRUE(ikkm().store_api_key("1001"));
        // Most tests keep 2000 ms. The lost-answer tests drop it to 300 ms so that a 2500 ms delay
        // times out.
        ikkm().set_timeout_ms(2000);
        wait = std::make_unique<ClockWait>(app().clock());
        // The fixture owns the ClockWait, so it outlives every payment started in the test.
        ikkm().set_card_wait(*wait);
    }
    void TearDown() override
    {
        // device is null if SetUp failed before creating it.
        if (device)
            device->stop();
        FiscalDbTest::TearDown();
    }

    IkkmRegister& ikkm() { return registers().ikkm(); }
    int cash_order(double total = 2100, double given = 2500)
    {
        // Each call bumps idout, so orders are numbered 101, 102 and so on. Each is one line of
        // item 10, quantity 1 at the given total, paid in cash through the default paymentid 1.
        return add_order({.idout = ++idout, .sum_from_client = given, .lines = {{10, 1, total}}});
    }

    std::unique_ptr<IkkmDeviceServer> device;
    std::unique_ptr<ClockWait> wait;
    int idout = 100;
};

TEST(IkkmErrorText, EveryAnswerHasItsMeaning)
{
    // "0" and "7731" both read as success, an empty answer means no connection, and text that is
    // no integer is quoted back. Every code from -100 to -199 shares the blocked text, and
    // unlisted codes fall back to "iKKM: код N".
    const QList<std::pair<QString, QString>> cases{
        {"0", "ok"},
        {"7731", "ok"},
        {"", ikkm_texts::no_connection},
        {"oops", "iKKM:oops\r\n'oops' не является целым числом"},
        {"-2", "Происходит регистрация повторите запрос позже!"},
        {"-3", "Смена привысила 24 часа! Необходимо закрыть смену! (выполняется на iKKM)"},
        {"-12", "Значение cash меньше чем расчетная итоговая сумма может возникнуть если налог насчитывается поверх суммы"},
        {"-99", "Ошибка iKKM смотрите журнал событий на iKKM"},
        {"-100", "Ккм заблокирован ОФД см документацию ОФД (отнять100)"},
        {"-199", "Ккм заблокирован ОФД см документацию ОФД (отнять100)"},
        // Codes without a text of their own are never taken for success.
        {"-13", "iKKM: код -13"},
        {"-200", "iKKM: код -200"},
        {"-57", "iKKM: код -57"},
    };
    for (const auto& [answer, text] : cases)
        EXPECT_EQ(ikkm_error_text(answer), text) << answer.toStdString();
    // The -1 text is checked only by its start.
    EXPECT_TRUE(ikkm_error_text("-1").startsWith("Неверный web-api ключ!"));
}

TEST_P(Ikkm, AReceiptIsPrintedAndTheNewKeyKeptSealed)
{
    const int order = cash_order(2100.5, 2500);

    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    ASSERT_EQ(device->receipts().size(), 1);
    const IkkmDeviceServer::Receipt r = device->receipts().at(0);
    EXPECT_TRUE(r.sale);
    EXPECT_EQ(r.amount, 2100); // whole units, half to even
    EXPECT_EQ(r.cash, 2500);
    // The printed text uses CRLF line ends. Every line fits 24 characters, and the header carries
    // the order number and the order's creation time.
    const QStringList lines = r.print.split("\r\n");
    EXPECT_EQ(lines.value(0), "ZERIMO");
    EXPECT_EQ(lines.value(1), "Чек №101  14.03.26 12:30");
    EXPECT_TRUE(lines.contains("1) Борщ"));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 24) << line.toStdString();
    // The printed line keeps 2100.5 although the amount sent is rounded to 2100.
    EXPECT_TRUE(lines.contains("1 x 2100.5        2100.5")) << r.print.toStdString();

    // The device's new key is the one kept, sealed, and never logged.
    const QString key = device->key();
    // The device issues a new key with each receipt. It is stored sealed in the settings and
    // removed from the base's options.
    EXPECT_NE(key, "1001");
    EXPECT_EQ(ikkm().api_key(), key);
    EXPECT_TRUE(SecretBox::is_sealed(app().settings().read(IkkmRegister::kKeyOption)));
    EXPECT_EQ(base().get_option(IkkmRegister::kKeyOption, "none"), "none");
    for (const QString& line : app().diag_log().lines())
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
    EXPECT_EQ(ikkm().last_document_number(), 1);

    // And the next receipt goes with it.
    ASSERT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), "ok");
    EXPECT_EQ(device->receipts().size(), 2);
}

TEST_P(Ikkm, AReturnSendsItsTotalAsCash)
{
    // A return has a negative quantity and total, yet the amount and cash are sent as a positive
    // 1500.
    const int order = add_order({.idout = 150, .paymentid = 1, .lines = {{10, -1, 1500}}, .total = -1500});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "return"), "ok");
    ASSERT_EQ(device->receipts().size(), 1);
    EXPECT_FALSE(device->receipts().at(0).sale);
    EXPECT_EQ(device->receipts().at(0).amount, 1500);
    EXPECT_EQ(device->receipts().at(0).cash, 1500);
}

TEST_P(Ikkm, DeviceAnswers)
{
    struct Case
    {
        const char* name;
        QString path;
        QString answer;
        QString result;
    };
    // Each case scripts one answer on one path. On /api a "0" counts as a failure code even though
    // ikkm_error_text reads it as "ok".
    const QList<Case> cases{
        {"shift over 24 hours", "/api", "-3", "Смена привысила 24 часа! Необходимо закрыть смену! (выполняется на iKKM)"},
        {"blocked by the operator", "/api", "-150", "Ккм заблокирован ОФД см документацию ОФД (отнять100)"},
        {"a code without a text", "/api", "-57", "iKKM: код -57"},
        {"zero is no key", "/api", "0", "iKKM: код 0"},
        {"not ready: battery", "/apicheck", "-5", "Низкий заряд батареи ккм! Нужно зарядить ккм."},
        {"a check answering a number that is no readiness", "/apicheck", "12", "iKKM: код 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port().clear();
        device->script(c.path, c.answer);
        const QString key = ikkm().api_key();
        EXPECT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), c.result);
        // Every failure is also shown on the port, prefixed with the printing error text.
        EXPECT_EQ(port().shown(), QStringList{"Ошибка при печати на ФР: " + c.result});
        EXPECT_TRUE(device->receipts().isEmpty());
        // After a failure the key is unchanged and no receipt is left in doubt (-1).
        EXPECT_EQ(ikkm().api_key(), key);
        EXPECT_EQ(registers().receipt_in_doubt(), -1);
    }
}

TEST_P(Ikkm, ADeviceThatIsOffGivesTheNoConnectionText)
{
    device->stop();
    // A stopped server gives the no-connection text.
    EXPECT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), ikkm_texts::no_connection);
}

TEST_P(Ikkm, ALostAnswerIsCheckedWithTheOldKey)
{
    ikkm().set_timeout_ms(300);
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"the answer comes after the time-out", [&] { device->lose_next_answer("/api", 2500); }},
        {"the answer is garbled", [&] { device->garble_next_answer("/api"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port().clear();
        const qsizetype before = device->receipts().size();
        // The answer to the receipt is lost, so the register checks with the old key. The check's
        // failure shows the device took the receipt and replaced the key.
        c.arrange();

        // The device took the receipt: it no longer knows the key it was sent with.
        EXPECT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), "ok");
        EXPECT_EQ(device->receipts().size(), before + 1);
        EXPECT_EQ(port().shown(), QStringList{ikkm_texts::key_lost});
        // Re-keyed by the technician through the settings test.
        EXPECT_EQ(ikkm().test_and_store(device->address(), device->key()), ikkm_texts::connected);
    }
    // The two cases each left one document.
    EXPECT_EQ(ikkm().last_document_number(), 2);
}

TEST_P(Ikkm, ALostAnswerTheDeviceCannotExplainIsInDoubtAndSettledLater)
{
    ikkm().set_timeout_ms(300);
    device->script("/apicheck", "0");
    device->lose_next_answer("/api", 2500);
    device->script("/apicheck", ""); // the check after it gets no word either

    const int order = cash_order(2100, 2100);
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), ikkm_texts::receipt_in_doubt);
    // 0 here, where earlier tests saw -1 when nothing was pending.
    EXPECT_EQ(registers().receipt_in_doubt(), 0);
    ASSERT_EQ(device->receipts().size(), 1);

    // Later the device answers: the old key is gone with the receipt, which is document 1.
    EXPECT_EQ(registers().last_document_number(), 1);
    // The settled document carries the receipt's kind and its 2100 sum.
    const auto doc = registers().find_document(1);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->kind, "sale");
    EXPECT_DOUBLE_EQ(doc->sum, 2100);
}

TEST_P(Ikkm, ALostAnswerOfAReceiptTheDeviceNeverTookFailsForCertain)
{
    ikkm().set_timeout_ms(300);
    // The device stops answering the receipt without acting; its check still knows the key.
    device->script("/apicheck", "0");
    // /api stays silent while /apicheck still accepts the old key, so the receipt was surely not
    // taken: no-connection, not in doubt, and no document.
    device->script("/api", "");
    EXPECT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), ikkm_texts::no_connection);
    EXPECT_EQ(registers().receipt_in_doubt(), -1);
    EXPECT_EQ(registers().last_document_number(), 0);
}

TEST_P(Ikkm, ACardPaymentPollsTheTerminalThenRegisters)
{
    device->set_bank(3, true);
    const int order = add_order({.idout = 300, .sum_from_client = 2100, .paymentid = 2, .lines = {{10, 1, 2100}}});
    const QDateTime start = app().clock().now();

    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    // With this bank setting the payment takes three waits of 5 s each, 15 s on the clock.
    EXPECT_EQ(wait->waits, 3);
    EXPECT_EQ(start.secsTo(app().clock().now()), 15);
    EXPECT_EQ(device->count("/apibank"), 1);
    // One track was opened, and its record was fetched once before registering.
    EXPECT_EQ(device->tracks(), QStringList{QString::number(ikkm().last_track())});
    EXPECT_EQ(device->count("/dump/bank/" + QString::number(ikkm().last_track()) + "/trackdocument"), 1);
    // The screen shows the amount while waiting and is closed once the payment ends.
    EXPECT_EQ(wait->screens, (QStringList{"Оплата картой на iKKM: 2100. Следуйте указаниям терминала.", "end"}));
    ASSERT_EQ(device->receipts().size(), 1);
    EXPECT_EQ(device->receipts().at(0).cash, 2100);
}

TEST_P(Ikkm, ATerminalThatStaysBusyIsAskedForItsRecordAfterTheEleventhCheck)
{
    device->set_bank(1000, true);
    const int order = add_order({.idout = 301, .sum_from_client = 2100, .paymentid = 2, .lines = {{10, 1, 2100}}});
    const QDateTime start = app().clock().now();

    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), ikkm_texts::card_failed);

    // The receipt's own check, the payment's check, then eleven while busy.
    EXPECT_EQ(device->count("/apicheck"), 1 + 1 + 11);
    // Eleven busy checks need only ten waits between them, 5 s each, 50 s in all.
    EXPECT_EQ(wait->waits, 10);
    EXPECT_EQ(start.secsTo(app().clock().now()), 50);
    EXPECT_EQ(device->count("/dump/bank/" + QString::number(ikkm().last_track()) + "/trackdocument"), 1);
    EXPECT_TRUE(device->receipts().isEmpty());
}

TEST_P(Ikkm, ADeclinedCardAndASecondPaymentDuringTheWait)
{
    device->set_bank(2, false);
    bool second = true;
    // Runs during a wait, while the first payment is still pending. A false return means it was
    // refused at once.
    wait->during_wait = [&] { second = ikkm().ikkm_card_payment(100); };
    const int order = add_order({.idout = 302, .sum_from_client = 2100, .paymentid = 2, .lines = {{10, 1, 2100}}});

    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), ikkm_texts::card_failed);
    EXPECT_FALSE(second); // refused at once: one payment at a time
    // Only the first payment reached the terminal.
    EXPECT_EQ(device->count("/apibank"), 1);
}

TEST_P(Ikkm, OtherPaymentTypesAreRefused)
{
    // A mixed cash and card split with paymentid 0 is refused before any /api request.
    const int order = add_order({.idout = 303, .sum_from_client = 2100, .paymentid = 0,
                                 .lines = {{10, 1, 2100}}, .split = {{1, 1000, 0}, {2, 1100, 1}}});
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), ikkm_texts::other_payment);
    EXPECT_EQ(device->count("/api"), 0);
}

TEST_P(Ikkm, TheSettingsTestStoresAddressAndKey)
{
    struct Case
    {
        QString address, key, shown;
    };
    const QString good = device->address();
    const QList<Case> cases{
        {"", "1001", ikkm_texts::need_address},
        {good, "", ikkm_texts::need_key},
        {good, "999", ikkm_error_text("-1")},
        {good, "1001", ikkm_texts::connected},
    };
    // Address and key are reset to "0" first, so the end state comes only from what the cases
    // store.
    base().set_option(IkkmRegister::kAddressOption, "0");
    ASSERT_TRUE(ikkm().store_api_key("0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // In order: a missing address, a missing key, a wrong key answered as -1, then the good
        // pair.
        EXPECT_EQ(ikkm().test_and_store(c.address, c.key), c.shown);
    }
    EXPECT_EQ(ikkm().address(), good);
    EXPECT_EQ(ikkm().api_key(), "1001");
}

TEST_P(Ikkm, AKeyKeptInTheClearIsTakenOverSealed)
{
    // Clears the sealed setting and puts the key in the clear into the base's options.
    app().settings().write(IkkmRegister::kKeyOption, QString());
    base().set_option(IkkmRegister::kKeyOption, "1001");

    // Reading the key moves it into the sealed setting and blanks the option, and the next receipt
    // still works with it.
    EXPECT_EQ(ikkm().api_key(), "1001");
    EXPECT_EQ(base().get_option(IkkmRegister::kKeyOption), "");
    EXPECT_TRUE(SecretBox::is_sealed(app().settings().read(IkkmRegister::kKeyOption)));
    ASSERT_EQ(registers().print_fiscal_receipt(cash_order(), "sale"), "ok");
}

ZERIMO_ON_BOTH_ENGINES(Ikkm);
