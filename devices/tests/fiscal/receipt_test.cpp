/*
 * Tests how registers().print_fiscal_receipt drives the emulated fiscal registers and what it
 * returns, shows and logs. Each test adds an order with add_order and sets workplace fields or
 * settings. It then calls print_fiscal_receipt with "sale", "return" or "buy" and compares the
 * answer text with what the emulators recorded: the call list, the journal of property writes, the
 * printed tape, the texts shown through port() and the last document number. Table-driven tests
 * call TearDown then SetUp for each row, so forced modes, faults and marks from one row do not
 * reach the next. which_fr_use picks the back-end: 0 Shtrih, 1 the port register, 2 and 3 ATOL, 4
 * iKKM, 100 the print driver, and -1 none.
 */
#include "FiscalFixture.h"

#include "AtolEmulator.h"
#include "IkkmTexts.h"
#include "PortRegisterEmulator.h"
#include "PrintDriverEmulator.h"
#include "ShtrihEmulator.h"
#include "TDM_PRINT.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <future>

// Writes of one property, in order, from a device journal.
static QStringList writes_of(const QStringList& journal, const QString& property)
{
    // Keeps each entry that begins with the property name followed by '=', in journal order. The
    // appended '=' keeps "Summ1" from matching a "Summ10=" entry. An empty journal, or a property
    // never written, gives an empty list.
    QStringList out;
    for (const QString& entry : journal)
        if (entry.startsWith(property + '='))
            out << entry;
    return out;
}

// ---------------------------------------------------------------------------
// The entry: settings, register states and what reaches the device.

class FiscalEntry : public FiscalDbTest
{
public:
    // Each table row sets this before its arrange step runs. A lambda that takes only the fixture
    // can then name the row's order, as set_non_fiscal_payment(t.order) does.
    int order = 0; // the order of a case table's row
};

// Each row changes one setting or forces one Shtrih mode or result, then compares the answer, the
// exact Shtrih calls and the shown messages. Rows that stop at the status check still show
// Connect, GetShortECRStatus and Disconnect, with any repair call before Disconnect. Rows refused
// before any device is touched show no calls at all.
TEST_P(FiscalEntry, ScenariosOfTheShtrihRegister)
{
    struct Case
    {
        const char* name;
        std::function<void(FiscalEntry&)> arrange;
        QString result;
        QStringList calls;      // the Shtrih driver's calls, in order
        QStringList shown;      // texts shown, in order
    };
    // The answer for the modes the status check repairs (open document, interrupted print, pending
    // cut). The repair is made but no sale is, so the cashier is asked to retry.
    const QString repeat = QStringLiteral("Повторите попытку.");
    const QString over24 = QStringLiteral(
        "Смена на ФР кончилась! 24 часа с момента первой продажи истекли! Необходимо снять отчет с гашением или "
        "закрыть смену!");
    const QList<Case> cases{
        {"use_FR off: nothing reaches a device",
         [](FiscalEntry& t) { t.app().workplace().use_FR = 0; }, "ok", {}, {}},
        {"no register chosen",
         [](FiscalEntry& t) { t.app().workplace().which_fr_use = -1; }, "err", {},
         {"Не выбран Фискальный принтер для работы!", "Ошибка при печати на ФР: err"}},
        {"a payment type the register does not take, marked by the payment dialog",
         [](FiscalEntry& t) { t.registers().set_non_fiscal_payment(t.order); }, "ok", {}, {}},
        {"shift over 24 hours: no receipt",
         [](FiscalEntry& t) { t.emulators().shtrih().force_mode(3); }, over24,
         {"Connect", "GetShortECRStatus", "Disconnect"}, {"Ошибка при печати на ФР: " + over24}},
        {"open document: cancelled, asked to repeat",
         [](FiscalEntry& t) { t.emulators().shtrih().force_mode(8); }, repeat,
         {"Connect", "GetShortECRStatus", "CancelCheck", "Disconnect"}, {"Ошибка при печати на ФР: " + repeat}},
        {"interrupted printing: continued, asked to repeat",
         [](FiscalEntry& t) { t.emulators().shtrih().force_mode(12); }, repeat,
         {"Connect", "GetShortECRStatus", "ContinuePrint", "Disconnect"}, {"Ошибка при печати на ФР: " + repeat}},
        {"pending cut: cut, asked to repeat",
         [](FiscalEntry& t) { t.emulators().shtrih().force_mode(113); }, repeat,
         {"Connect", "GetShortECRStatus", "CutCheck", "Disconnect"}, {"Ошибка при печати на ФР: " + repeat}},
        {"a mode nobody repairs is never taken as ready",
         [](FiscalEntry& t) { t.emulators().shtrih().force_mode(5); },
         "ФР в неизвестном режиме 5. Проверьте ФР и повторите попытку.", {"Connect", "GetShortECRStatus", "Disconnect"},
         {"Ошибка при печати на ФР: ФР в неизвестном режиме 5. Проверьте ФР и повторите попытку."}},
        {"no connection to the register",
         [](FiscalEntry& t) { t.emulators().shtrih().force_result("Connect", -1); }, "-1 Нет связи",
         {"Connect", "Disconnect"}, {"Ошибка при печати на ФР: -1 Нет связи"}},
        {"an iKKM device that is not set up",
         [](FiscalEntry& t) { t.app().workplace().which_fr_use = 4; },
         ikkm_texts::no_connection, {}, {"Ошибка при печати на ФР: " + ikkm_texts::no_connection}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per row, so a forced mode, a forced result or a non-fiscal mark from the
        // previous row does not carry over.
        TearDown();
        SetUp();
        // The order is added before arrange because the non-fiscal row marks exactly this order
        // through t.order.
        order = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
        c.arrange(*this);
        // Cleared after arrange, so the call list holds only what print_fiscal_receipt did and
        // none of the setup.
        emulators().shtrih().clear_journal();
        // Lines already on the tape are skipped by the check below, which looks only at what this
        // print added.
        const int tape_before = int(emulators().shtrih().tape().size());

        EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), c.result);
        EXPECT_EQ(emulators().shtrih().calls(), c.calls);
        EXPECT_EQ(port().shown(), c.shown);
        // Nothing was sold on the register.
        EXPECT_FALSE(emulators().shtrih().tape().mid(tape_before).contains("ПРОДАЖА"));
    }
}

// The mark belongs to one order and is used up by the next print, whichever order that is. With
// the abandoned order marked, the next order still registers (document 1), and the abandoned one
// later registers too (document 2). With the next order marked, its print skips the register once
// (still 2), and the repeat registers it (3).
TEST_P(FiscalEntry, TheNonFiscalMarkHoldsForItsOrderOnly)
{
    const int abandoned = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    const int next = add_order({.idout = 102, .sum_from_client = 2000, .lines = {{11, 1, 2000}}});

    // Marked for a payment that was given up: the next order's receipt is registered all the same.
    registers().set_non_fiscal_payment(abandoned);
    EXPECT_EQ(registers().print_fiscal_receipt(next, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 1);
    // And the stale mark went with it.
    EXPECT_EQ(registers().print_fiscal_receipt(abandoned, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 2);

    // Its own order goes without the register, once.
    registers().set_non_fiscal_payment(next);
    EXPECT_EQ(registers().print_fiscal_receipt(next, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 2);
    EXPECT_EQ(registers().print_fiscal_receipt(next, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 3);
}

TEST_P(FiscalEntry, MessagesWaitUntilTheRegisterIsFree)
{
    // The print queue's thread waits for the register while a person reads a
    // message: the message must come after the register is released.
    QStringList held_while_shown;
    // Called by the port while each message is on screen. It records the text if the device lock
    // is held by someone at that moment.
    port().while_shown = [&](const QString& text) {
        QRecursiveMutex& lock = factory->devices().device_lock();
        // The probe runs on another thread because a QRecursiveMutex lets its current holder lock
        // it again. Tried on this thread, tryLock would succeed even while this thread holds the
        // register.
        const bool free = std::async(std::launch::async, [&lock] {
                              if (!lock.tryLock())
                                  return false;
                              lock.unlock();
                              return true;
                          }).get();
        if (!free)
            held_while_shown << text;
    };
    const int order = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    emulators().shtrih().force_mode(3); // the 24-hour message
    EXPECT_NE(registers().print_fiscal_receipt(order, "sale"), "ok");
    ctx().workplace().which_fr_use = -1; // "no register chosen" and the error
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "err");
    EXPECT_EQ(registers().FR_money("in", 100), 0);
    // One text for the 24-hour case and two for no register chosen (its own text and the error),
    // as in the first table. The fourth comes from FR_money.
    EXPECT_EQ(port().shown().size(), 4);
    EXPECT_TRUE(held_while_shown.isEmpty()) << held_while_shown.join('\n').toStdString();
}

// In each row the register acts on the close and then reports a failure or throws. The print still
// answers "ok", registers one sale, annuls nothing, shows no message and writes "закрыл чек" to
// the diagnostic log. Kind 0 rows use Shtrih, whose close is CloseCheck; kind 2 rows use ATOL,
// whose close is Delivery.
TEST_P(FiscalEntry, AReceiptTheRegisterClosedDespiteAnErrorStands)
{
    struct Case
    {
        const char* name;
        int kind;
        std::function<void(EmulatedBackend&)> fault;
    };
    const QList<Case> cases{
        {"Shtrih: closed, then out of paper", 0,
         [](EmulatedBackend& b) { b.shtrih().fail_after_acting("CloseCheck", ShtrihEmulator::kNoPaper); }},
        {"Shtrih: closed, the answer lost", 0,
         [](EmulatedBackend& b) { b.shtrih().throw_after_acting("CloseCheck", "Порт закрыт"); }},
        {"ATOL: closed, then an error", 2,
         [](EmulatedBackend& b) { b.atol().fail_after_acting("Delivery", AtolEmulator::kNotInThisMode); }},
        {"ATOL: closed, the answer lost", 2,
         [](EmulatedBackend& b) { b.atol().throw_after_acting("Delivery", "Порт закрыт"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ctx().workplace().which_fr_use = c.kind;
        const int sale = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
        c.fault(emulators());

        // Registered once: a second payment would register the sale twice.
        EXPECT_EQ(registers().print_fiscal_receipt(sale, "sale"), "ok");
        EXPECT_EQ(registers().last_document_number(), 1);
        const QStringList tape = c.kind == 0 ? emulators().shtrih().tape() : emulators().atol().tape();
        EXPECT_EQ(tape.count("ПРОДАЖА"), 1);
        EXPECT_FALSE(tape.contains("ЧЕК АННУЛИРОВАН"));
        EXPECT_TRUE(port().shown().isEmpty()) << port().shown().join('\n').toStdString();
        EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains("закрыл чек")) << ctx().diag_log().lines().join('\n').toStdString();
    }

    // A close that fails before the register acts still fails.
    emulators().shtrih().force_result("CloseCheck", ShtrihEmulator::kNoPaper);
    // This runs on the fixture left by the last row, which is ATOL, so the kind is set back to
    // Shtrih and a second order with its own idout is added. Here CloseCheck is refused before the
    // register acts, and the register's own error text becomes the answer.
    ctx().workplace().which_fr_use = 0;
    const int refused = add_order({.idout = 102, .sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    EXPECT_EQ(registers().print_fiscal_receipt(refused, "sale"), "107. Нет чековой ленты");
}

// A register that stops answering while it closes the receipt cannot say
// whether it took the sale: the failure is reported in doubt, with the
// document number from just before the receipt, so that the payment is
// settled later and never dropped. A failure before the close is certain.
TEST_P(FiscalEntry, ARegisterLostWhileClosingLeavesTheReceiptInDoubt)
{
    // in_doubt says whether losing the line during the named method leaves the receipt uncertain.
    // Only the close methods, Shtrih CloseCheck and ATOL Delivery, do.
    struct Case
    {
        const char* name;
        int kind;
        const char* method;
        bool in_doubt;
    };
    const QList<Case> cases{
        {"Shtrih: lost while closing", 0, "CloseCheck", true},
        {"Shtrih: lost at the position", 0, "Sale", false},
        {"ATOL: lost while closing", 2, "Delivery", true},
        {"ATOL: lost at the position", 2, "Registration", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ctx().workplace().which_fr_use = c.kind;
        // static_cast gives both branches of the conditional the common type EmulatedDevice&, so
        // the faults below are set through one reference whichever brand the row uses.
        EmulatedDevice& device = c.kind == 0 ? static_cast<EmulatedDevice&>(emulators().shtrih()) : emulators().atol();
        const int paid = add_order({.idout = 100, .sum_from_client = 2000, .lines = {{10, 1, 1500}}});
        // A first paid receipt gives the register a document number to compare against.
        ASSERT_EQ(registers().print_fiscal_receipt(paid, "sale"), "ok");
        // The number from before the doubtful receipt. An in-doubt failure reports exactly this
        // value; a certain failure reports -1.
        const int before = device.last_document_number();

        const int sale = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
        device.lose_connection_after(c.method, "Порт закрыт");
        EXPECT_NE(registers().print_fiscal_receipt(sale, "sale"), "ok");
        EXPECT_EQ(registers().receipt_in_doubt(), c.in_doubt ? before : -1);
        device.clear_faults();
        // With the faults cleared, the device reports what really happened. A row lost while
        // closing finds one more document (before + 1); a row lost at the position finds none.
        EXPECT_EQ(device.last_document_number(), c.in_doubt ? before + 1 : before) << "closed before the line went dead";

        // The next receipt is certain again: one refused at the status check...
        const int next = add_order({.idout = 103, .sum_from_client = 2000, .lines = {{10, 1, 1500}}});
        // Shtrih and ATOL name their status call and their refusal code differently. Either way
        // the refusal is a certain failure, which also clears any doubt left from before.
        device.force_result(c.kind == 0 ? "GetShortECRStatus" : "GetStatus", c.kind == 0 ? ShtrihEmulator::kNotInThisMode
                                                                                      : AtolEmulator::kNotInThisMode);
        EXPECT_NE(registers().print_fiscal_receipt(next, "sale"), "ok");
        EXPECT_EQ(registers().receipt_in_doubt(), -1);
        // ... and one that goes through (after the status check repaired the register).
        QString answer = registers().print_fiscal_receipt(next, "sale");
        // The status check may repair the register and ask for a retry, as the repaired modes in
        // the first table do. One retry is then expected to register the sale.
        if (answer == "Повторите попытку.")
            answer = registers().print_fiscal_receipt(next, "sale");
        EXPECT_EQ(answer, "ok");
        EXPECT_EQ(registers().receipt_in_doubt(), -1);
    }
}

TEST_P(FiscalEntry, TheEmulatorRegistersOnlyWhenTheSettingsChooseIt)
{
    const int order = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    QFile tape(QDir(ctx().paths().data_dir).filePath("fiscal_tape_shtrih.txt"));

    // A workstation that names no device back-end has no register: the sale
    // is refused with the reason, and nothing is written as if registered.
    FiscalDeviceFactory none(ctx());
    const QString refused = none.registers().print_fiscal_receipt(order, "sale");
    EXPECT_NE(refused, "ok");
    EXPECT_TRUE(refused.contains("device_backend")) << refused.toStdString();
    EXPECT_FALSE(tape.exists());

    // Chosen by name, the emulated register takes it.
    ctx().settings().write("device_backend", "emulator");
    // A new factory reads the written setting. The emulator it picks keeps its tape in that file.
    FiscalDeviceFactory emulated(ctx());
    EXPECT_EQ(emulated.registers().print_fiscal_receipt(order, "sale"), "ok");
    EXPECT_TRUE(tape.exists());
}

TEST_P(FiscalEntry, ShtrihSaleTapeLineByLine)
{
    // The lines make 1500 + 2 × 300 = 2100, and the 10% service is 210, so one summary position of
    // 2310 is registered. The client pays 2500 in cash and gets 190 change, and the drawer ends up
    // holding 2310.
    const int order = add_order({.sum_from_client = 2500,
                                 .service_percent = 10,
                                 .service_sum = 210,
                                 .lines = {{10, 1, 1500}, {12, 2, 300}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    // In the summary form each order line and the service line are printed as text only. A single
    // "1 X 2310.00" position carries the whole sum.
    const QStringList expected{
        "", // the status check's empty line
        "СФОРМИРОВАНО ZERIMO",
        "Чек №101 14.03.2026 12:30:05",
        "Спасибо, ждём вас снова!",
        "ПРОДАЖА",
        "Чек",
        spaced("1 X 2310.00", "=2310.00"),
        "1) Борщ",
        dots("1 x 1500 = ", "1500"),
        "2) Чай",
        dots("2 x 300 = ", "600"),
        "Обслуживание, 10%",
        dots("1 x 210", "210"),
        spaced("ИТОГ", "=2310.00"),
        spaced("НАЛИЧНЫМИ", "=2500.00"),
        spaced("СДАЧА", "=190.00"),
        spaced("ДОК. №", "1"),
        "~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~",
    };
    EXPECT_EQ(emulators().shtrih().tape(), expected);
    EXPECT_EQ(emulators().shtrih().cash_in_drawer(), 2310);
    EXPECT_EQ(registers().last_document_number(), 1);
    EXPECT_TRUE(port().shown().isEmpty());
}

// The client pays 1000 against 1500, so CloseCheck fails with error 69. The code then disconnects,
// reconnects and reads the status, which finds the receipt still open. It then tries
// ContinuePrint, CancelCheck and CutCheck in that order and stops at the first that succeeds; each
// row makes one more of them fail.
TEST_P(FiscalEntry, FailedCloseRunsTheRecoveryChain)
{
    struct Case
    {
        const char* name;
        QStringList failing; // methods forced to fail after the close
        QStringList chain;   // calls after CloseCheck and the state read that finds the receipt still open
    };
    const QList<Case> cases{
        {"continuing the print is enough", {}, {"ContinuePrint", "Disconnect"}},
        {"then the receipt is cancelled", {"ContinuePrint"}, {"ContinuePrint", "CancelCheck", "Disconnect"}},
        {"and at last cut", {"ContinuePrint", "CancelCheck"}, {"ContinuePrint", "CancelCheck", "CutCheck", "Disconnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The customer gave less than the total: the register refuses to close.
        const int order = add_order({.sum_from_client = 1000, .lines = {{10, 1, 1500}}});
        for (const QString& method : c.failing)
            emulators().shtrih().force_result(method, ShtrihEmulator::kNoPaper);
        emulators().shtrih().clear_journal();

        const QString result = registers().print_fiscal_receipt(order, "sale");
        EXPECT_EQ(result, "69. Сумма всех типов оплаты меньше итога чека");
        const QStringList calls = emulators().shtrih().calls();
        const int close = int(calls.indexOf("CloseCheck"));
        ASSERT_GE(close, 0);
        // Everything after the failed close is compared, so a missing, extra or reordered step in
        // the chain fails the row.
        EXPECT_EQ(calls.mid(close + 1), QStringList({"Disconnect", "Connect", "GetShortECRStatus"}) + c.chain);
        EXPECT_EQ(port().shown(), QStringList{"Ошибка при печати на ФР: " + result});
        EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains("Ошибка печати на ККМ: " + result));
    }
}

TEST_P(FiscalEntry, MixedPaymentOnShtrihPaysCashAndCardAndListsTheRest)
{
    // The items total 3000: 1000 in cash, 1500 by card and 500 of a type the register does not
    // take. In these rows a third value of 0 goes to Summ1 and 1 goes to Summ2. The -1 part stays
    // off the register, so Price is 2500, and it is listed under "Типы оплаты:" on the tape.
    const int order = add_order({.paymentid = 0,
                                 .lines = {{11, 1, 2000}, {10, 1, 1000}},
                                 .split = {{1, 1000, 0}, {2, 1500, 1}, {3, 500, -1}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    const QStringList journal = emulators().shtrih().journal();
    EXPECT_EQ(writes_of(journal, "Price"), QStringList{"Price=2500"}); // the other type is not registered
    EXPECT_EQ(writes_of(journal, "Summ1").last(), "Summ1=1000");
    EXPECT_EQ(writes_of(journal, "Summ2").last(), "Summ2=1500");
    const QStringList tape = emulators().shtrih().tape();
    const int heading = int(tape.indexOf("Типы оплаты:"));
    ASSERT_GE(heading, 0);
    EXPECT_EQ(tape.value(heading + 1), "Бонусы=500");
    EXPECT_TRUE(tape.contains(spaced("КАРТОЙ", "=1500.00")));
}

// A prepaid order whose total was lowered below its prepayment: the negative
// rest row gives the excess back, and the register is paid only what stays.
TEST_P(FiscalEntry, AGivenBackRestIsTakenOffThePaidParts)
{
    struct Case
    {
        const char* name;
        QList<Split> split;
        QString cash, card;
    } cases[] = {
        {"back in cash", {{1, 1000, 0}, {1, -200, 0}}, "Summ1=800", "Summ2=0"},
        {"back by card", {{1, 1000, 0}, {2, -200, 1}}, "Summ1=800", "Summ2=0"},
        {"card and cash paid, cash back", {{2, 300, 1}, {1, 700, 0}, {1, -200, 0}}, "Summ1=500", "Summ2=300"},
    };
    // No fixture reset here: each row clears the journal and adds its own order, so only that
    // order's writes are read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulators().shtrih().clear_journal();
        // The item is 800, and the -200 row comes off the paid parts. Row one: cash 1000 - 200
        // gives Summ1=800. Row two: the refund row is a card row, but only cash was paid, so cash
        // drops to 800 and card is 0. Row three: card 300 stays and cash 700 - 200 gives 500.
        const int order = add_order({.sum_from_client = 1000, .paymentid = 0, .lines = {{10, 1, 800}}, .split = c.split});
        ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
        const QStringList journal = emulators().shtrih().journal();
        EXPECT_EQ(writes_of(journal, "Price"), QStringList{"Price=800"});
        EXPECT_EQ(writes_of(journal, "Summ1").last(), c.cash);
        EXPECT_EQ(writes_of(journal, "Summ2").last(), c.card);
    }
}

TEST_P(FiscalEntry, SummaryFormRegistersWholeUnitsHalfToEven)
{
    // A total exactly halfway goes to the even whole unit: 1500.5 becomes 1500 and 1501.5 becomes
    // 1502. Other totals go to the nearest: 1500.49 becomes 1500 and 1500.51 becomes 1501.
    const QList<std::pair<double, QString>> cases{
        {1500.5, "Price=1500"}, {1501.5, "Price=1502"}, {1500.49, "Price=1500"}, {1500.51, "Price=1501"}};
    for (const auto& [total, price] : cases) {
        SCOPED_TRACE(total);
        emulators().shtrih().clear_journal();
        const int order = add_order({.sum_from_client = 2000, .lines = {{10, 1, total}}});
        ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
        EXPECT_EQ(writes_of(emulators().shtrih().journal(), "Price"), QStringList{price});
    }
}

TEST_P(FiscalEntry, ReturnPaysTheTotalBackInCash)
{
    // A quantity of -1 with nothing from the client. The return uses ReturnSale, never Sale, and
    // pays the full 1500 back as Summ1.
    const int order = add_order({.sum_from_client = 0, .lines = {{10, -1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "return"), "ok");
    const QStringList journal = emulators().shtrih().journal();
    EXPECT_TRUE(emulators().shtrih().calls().contains("ReturnSale"));
    EXPECT_FALSE(emulators().shtrih().calls().contains("Sale"));
    EXPECT_EQ(writes_of(journal, "Summ1"), QStringList{"Summ1=1500"});
    const QStringList tape = emulators().shtrih().tape();
    EXPECT_TRUE(tape.contains("ВОЗВРАТ ПРОДАЖИ"));
    EXPECT_TRUE(tape.contains("1) Борщ"));
    EXPECT_TRUE(tape.contains(dots("1 x 1500 = ", "1500")));
}

TEST_P(FiscalEntry, PurchaseIsRegisteredAsABuy)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    // The "buy" operation reaches the driver's Buy method and prints ПОКУПКА on the tape.
    ASSERT_EQ(registers().print_fiscal_receipt(order, "buy"), "ok");
    EXPECT_TRUE(emulators().shtrih().calls().contains("Buy"));
    EXPECT_TRUE(emulators().shtrih().tape().contains("ПОКУПКА"));
}

TEST_P(FiscalEntry, DriverRaisingAroundTheCloseDecidesByWhatTheRegisterDid)
{
    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    ShtrihEmulator& shtrih = emulators().shtrih();

    // Raised while checking the status: no receipt at all.
    shtrih.throw_on("Disconnect", "Порт закрыт");
    // The receipt never starts, so no document is made. The answer joins a fixed prefix and the
    // exception text with no separator between them.
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "Ошибка при проверке статуса FRПорт закрыт");
    EXPECT_EQ(registers().last_document_number(), 0);

    // Raised after the register closed the receipt (the status check's Disconnect goes through): the sale stands.
    shtrih.throw_on("Disconnect", "Порт закрыт", 1, 1);
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 1);

    // Raised by the close itself: not "ok", and the receipt left open is
    // annulled at once, so that the register can never close it later
    // behind the failed payment; the payment can be repeated.
    shtrih.throw_on("CloseCheck", "Ошибка OLE");
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "FR LIGHT SHTRIH: Ошибка OLE");
    EXPECT_FALSE(shtrih.document_open());
    EXPECT_EQ(registers().receipt_in_doubt(), -1) << "the register proved the receipt annulled";
    // After the annul the status check passes again, so the same order can be paid at once.
    EXPECT_EQ(registers().register_status(), "checkFR_OK");
    EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    EXPECT_EQ(registers().last_document_number(), 3); // the sale, the cancelled receipt, the sale again
    // The exception text also reaches the application's error log file.
    QFile log(app().error_log().file_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Ошибка OLE"));
}

TEST_P(FiscalEntry, FullFormRegistersEveryItemOrNone)
{
    // In the full form every line is its own position. The tax_shtrih setting is written as Tax1
    // for each one, and the 1.5 quantity stays fractional.
    ctx().workplace().prnt_full_check = true;
    ctx().settings().write("tax_shtrih", "1");
    const int order = add_order({.client = 1, .sum_from_client = 3000,
                                 .lines = {{10, 1, 1500}, {12, 1.5, 300, 0}, {11, 1, 1000}}});
    emulators().shtrih().clear_journal();
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");

    const QStringList journal = emulators().shtrih().journal();
    EXPECT_EQ(writes_of(journal, "Quantity"), (QStringList{"Quantity=1", "Quantity=1.5", "Quantity=1"}));
    EXPECT_EQ(writes_of(journal, "Price"), (QStringList{"Price=1500", "Price=300", "Price=1000"}));
    EXPECT_EQ(writes_of(journal, "Tax1"), (QStringList{"Tax1=1", "Tax1=1", "Tax1=1"}));
    // A line still waits for the kitchen: the staff lines come first.
    const QStringList tape = emulators().shtrih().tape();
    const int staff = int(tape.indexOf("Сотрудник: "));
    ASSERT_GE(staff, 0);
    EXPECT_EQ(tape.mid(staff, 4), (QStringList{"Сотрудник: ", " Анна", "Клиент: ", " Мария"}));

    // The second item is refused after the first was registered: a receipt
    // without it would register less than was sold, so the open receipt is
    // cancelled and the payment does not stand.
    TearDown();
    SetUp();
    // Set again because each fixture built by SetUp needs the full form chosen anew.
    ctx().workplace().prnt_full_check = true;
    const int second = add_order({.sum_from_client = 3000, .lines = {{10, 1, 1500}, {11, 1, 1000}}});
    emulators().shtrih().force_result("Sale", ShtrihEmulator::kNoPaper, 1, {}, 1);
    const QString refused = "FR LIGHT SHTRIH: печать товара 107. Нет чековой ленты";
    EXPECT_EQ(registers().print_fiscal_receipt(second, "sale"), refused);
    EXPECT_EQ(port().shown(), QStringList{"Ошибка при печати на ФР: " + refused});
    EXPECT_FALSE(emulators().shtrih().document_open());
    const QStringList cancelled = emulators().shtrih().tape();
    EXPECT_TRUE(cancelled.contains("ЧЕК АННУЛИРОВАН"));
    EXPECT_FALSE(cancelled.contains(spaced("ИТОГ", "=1500.00")));
    // A cancelled receipt takes no cash: the drawer holds 0, and the diagnostic log keeps the same
    // refusal text that was shown.
    EXPECT_EQ(emulators().shtrih().cash_in_drawer(), 0);
    EXPECT_TRUE(ctx().diag_log().lines().join('\n').contains(refused));
}

TEST_P(FiscalEntry, OtherPaymentTypePrintsATextReceiptOnly)
{
    ctx().settings().write("open_money_box", "1");
    // Payment type 3 makes no Sale and no CloseCheck, only a text receipt on the register's tape.
    // The drawer opens once, with open_money_box set to 1, and no document number is made.
    const int order = add_order({.sum_from_client = 1500, .paymentid = 3, .lines = {{10, 1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    const QStringList calls = emulators().shtrih().calls();
    EXPECT_FALSE(calls.contains("Sale"));
    EXPECT_FALSE(calls.contains("CloseCheck"));
    const QStringList tape = emulators().shtrih().tape();
    const QStringList expected{"",
                               "Дата: 14.03.2026 13:00:00",
                               "--------------",
                               "Товар",
                               "Цена*Кол-во=Сумма",
                               "--------------",
                               "1) Борщ",
                               dots("1 x 1500 = ", "1500"),
                               "",
                               "ВСЕГО: 1500",
                               "ИТОГ: 1500",
                               "", "", "", "", "", "",
                               "~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~"};
    EXPECT_EQ(tape, expected);
    EXPECT_EQ(emulators().shtrih().drawer_openings(), 1);
    EXPECT_EQ(registers().last_document_number(), 0); // nothing fiscal
}

TEST_P(FiscalEntry, AtolRefusesMixedAndClosesASale)
{
    ctx().workplace().which_fr_use = 2;
    // A split of cash and card is refused on the ATOL path before any position is registered.
    const int mixed = add_order({.paymentid = 0, .lines = {{10, 1, 1500}}, .split = {{1, 500, 0}, {2, 1000, 1}}});
    EXPECT_EQ(registers().print_fiscal_receipt(mixed, "sale"),
              "Нельзя оплатить чек смешанным типом оплаты используя ФР АТОЛЛ");
    EXPECT_FALSE(emulators().atol().calls().contains("Registration"));

    const int card = add_order({.idout = 102, .sum_from_client = 1500, .paymentid = 2, .lines = {{10, 1, 1500}}});
    emulators().atol().clear_journal();
    ASSERT_EQ(registers().print_fiscal_receipt(card, "sale"), "ok");
    const QStringList journal = emulators().atol().journal();
    // The card payment is closed with TypeClose=1, and the operator password is written once, as
    // 30.
    EXPECT_EQ(writes_of(journal, "TypeClose"), QStringList{"TypeClose=1"});
    EXPECT_EQ(writes_of(journal, "Password"), QStringList{"Password=30"});
    QStringList calls = emulators().atol().calls();
    // Text lines are dropped, so the check fixes only the fiscal call sequence and not how many
    // lines were printed.
    calls.removeAll("PrintString");
    EXPECT_EQ(calls, (QStringList{"GetStatus", "SetMode", "Registration", "Delivery", "FullCut"}));
    EXPECT_FALSE(emulators().atol().document_open());
    const QStringList tape = emulators().atol().tape();
    EXPECT_TRUE(tape.contains(spaced("ЭЛЕКТРОННЫМИ", "=1500.00")));
    EXPECT_TRUE(tape.contains("Получено от клиента: 1500"));
    EXPECT_TRUE(tape.contains("Сдача: 0"));
    // Disabling the device is the very last write, after the cut.
    EXPECT_EQ(journal.last(), "DeviceEnabled=false");
}

TEST_P(FiscalEntry, AtolFailuresCancelTheReceipt)
{
    app().workplace().which_fr_use = 2;
    struct Case
    {
        const char* name;
        std::function<void(AtolEmulator&)> arrange;
        double sum_from_client;
        QString result;
    };
    const QList<Case> cases{
        {"session over 24 hours", [](AtolEmulator& a) { a.expire_session(); }, 1500, "-3822. Смена превысила 24 часа"},
        {"payment refused", [](AtolEmulator& a) { a.force_result("Delivery", AtolEmulator::kNotInThisMode); }, 1500,
         "-3800. Команда не разрешена в данном режиме"},
        {"paid less than the total", [](AtolEmulator&) {}, 1000, "Чек не закрыт: оплата меньше суммы чека"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Set again after SetUp, since each row starts from a fresh fixture.
        app().workplace().which_fr_use = 2;
        const int order = add_order({.sum_from_client = c.sum_from_client, .lines = {{10, 1, 1500}}});
        c.arrange(emulators().atol());
        EXPECT_EQ(registers().print_fiscal_receipt(order, "sale"), c.result);
        EXPECT_FALSE(emulators().atol().document_open());
        // Each failure, whether from the register or from the underpayment check, ends with
        // CancelCheck then PartialCut as the last two calls, and no document is left open.
        EXPECT_EQ(emulators().atol().calls().mid(emulators().atol().calls().size() - 2),
                  (QStringList{"CancelCheck", "PartialCut"}));
        EXPECT_EQ(port().shown(), QStringList{"Ошибка при печати на ФР: " + c.result});
        EXPECT_TRUE(app().diag_log().lines().join('\n').contains("Ошибка печати на FR_ATOL: " + c.result));
    }
}

TEST_P(FiscalEntry, AtolAmountsByTheRoundingSettings)
{
    // Kind 3 also goes to the ATOL emulator, whose journal is read below.
    ctx().workplace().which_fr_use = 3;
    struct Case
    {
        int round_sale;
        QString elvis_div_sum;
        double total;
        QString price;
    };
    // round_sale 0 keeps two decimals, so 1500.125 becomes 1500.13. round_sale 1 gives whole
    // units, so 1500.5 becomes 1500. elvis_div_sum "1" divides by 100, so 1500.5 becomes 15.005.
    const QList<Case> cases{{0, "0", 1500.125, "Price=1500.13"},
                            {1, "0", 1500.5, "Price=1500"},
                            {0, "1", 1500.5, "Price=15.005"}};
    // All rows share one fixture, so each row writes both settings and leans on nothing the
    // previous row left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price.toStdString());
        ctx().workplace().round_sale = c.round_sale;
        ctx().settings().write("elvis_div_sum", c.elvis_div_sum);
        const int order = add_order({.sum_from_client = 2000, .lines = {{10, 1, c.total}}});
        emulators().atol().clear_journal();
        ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
        EXPECT_EQ(writes_of(emulators().atol().journal(), "Price").first(), c.price);
    }
}

TEST_P(FiscalEntry, AtolReturnIsPaidBackAndClosed)
{
    ctx().workplace().which_fr_use = 2;
    const int order = add_order({.sum_from_client = 0, .lines = {{10, -1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "return"), "ok");
    // The return goes through Return, is closed and leaves one document.
    EXPECT_TRUE(emulators().atol().calls().contains("Return"));
    EXPECT_FALSE(emulators().atol().document_open());
    EXPECT_EQ(registers().last_document_number(), 1);
}

TEST_P(FiscalEntry, AtolOpenDocumentIsCancelledByTheStatusCheck)
{
    ctx().workplace().which_fr_use = 2;
    // A receipt left open by an earlier run.
    AtolEmulator& atol = emulators().atol();
    // Drives the emulator by hand to leave one registered position in an open receipt, as a run
    // stopped mid-sale would.
    atol.set("DeviceEnabled", true);
    atol.set("Password", "30");
    atol.set("Mode", 1);
    atol.call("SetMode");
    atol.set("Price", 100);
    atol.set("Quantity", 1);
    atol.call("Registration");
    ASSERT_TRUE(atol.document_open());
    atol.clear_journal();

    const int order = add_order({.sum_from_client = 1500, .lines = {{10, 1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    const QStringList calls = atol.calls();
    // The status check cancels the leftover receipt before the new sale. The old position is
    // annulled rather than closed together with the new one.
    EXPECT_EQ(calls.mid(0, 3), (QStringList{"GetStatus", "SetMode", "CancelCheck"}));
    EXPECT_TRUE(atol.tape().contains("ЧЕК АННУЛИРОВАН"));
}

TEST_P(FiscalEntry, PortRegisterSaleSequence)
{
    ctx().workplace().which_fr_use = 1;
    ctx().settings().write("FR_PORT_COM", "COM3");
    ctx().settings().write("FR_PORT_BaudRate", "115200");
    const int order = add_order({.sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    const QStringList journal = emulators().port_register().journal();
    // COM3 becomes PortNumber 3. Amount is what the client gave (2000), not the 1500 total.
    EXPECT_EQ(writes_of(journal, "PortNumber").first(), "PortNumber=3");
    EXPECT_EQ(writes_of(journal, "Password"), QStringList{"Password=0000"});
    EXPECT_EQ(writes_of(journal, "PaymentType"), QStringList{"PaymentType=P"});
    EXPECT_EQ(writes_of(journal, "Amount"), QStringList{"Amount=2000"});
    QStringList calls = emulators().port_register().calls();
    calls.removeAll("PrintText");
    // The status check opens and closes the port on its own, before the receipt opens it again.
    EXPECT_EQ(calls, (QStringList{"OpenPort", "GetStatus", "ClosePort", "OpenPort", "SetOperatorPassword",
                                  "OpenReceipt", "RegisterPosition", "Payment", "CloseReceipt", "ClosePort"}));
    const QStringList tape = emulators().port_register().tape();
    EXPECT_EQ(tape.mid(0, 6), (QStringList{"ПРОДАЖА", "СФОРМИРОВАНО ZERIMO", "Чек №101 14.03.2026 12:30:05",
                                           "Спасибо, ждём вас снова!", "Чек", spaced("1 X 1500.00", "=1500.00")}));
}

TEST_P(FiscalEntry, PrintDriverNumberIsStoredWithTheOrder)
{
    // Kind 100 uses the print driver library. Its fiscal number is stored in d_ofd_numbers under
    // the cash type queried below.
    ctx().workplace().which_fr_use = 100;
    const int order = add_order({.client = 1, .sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    ASSERT_EQ(registers().print_fiscal_receipt(order, "sale"), "ok");
    EXPECT_EQ(value("SELECT ofd_number FROM d_ofd_numbers WHERE order_id = ? AND cash_type = ?",
                    {order, "PrintDriver_dt_DPG150"}),
              "1");
    EXPECT_EQ(emulators().print_driver().last_settings(),
              (QStringList{"0", "0", "1500", "2000", "Спасибо, ждём вас снова!"}));
    const QString dashes(28, '-');
    const QStringList expected{" ", dashes, "Счет №: 101", dashes, "Дата: 14.03.2026 12:30:05", "Сотрудник: Анна",
                               "Клиент: Мария", dashes, "Товар", "     Цена * Кол-во = Сумма", dashes, "1) Борщ",
                               spaced("     1500 x 1 = ", "1500"), "", "ВСЕГО: 1500", "ИТОГ: 1500", "",
                               "Спасибо, ждём вас снова!", "", spaced("ФП", "1"), "~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~"};
    EXPECT_EQ(emulators().print_driver().tape(), expected);

    // The library's own error is the answer, and nothing is stored.
    const int second = add_order({.idout = 102, .sum_from_client = 2000, .lines = {{10, 1, 1500}}});
    emulators().print_driver().fail_next("Принтер не отвечает");
    EXPECT_EQ(registers().print_fiscal_receipt(second, "sale"), "Принтер не отвечает");
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_ofd_numbers WHERE order_id = ?", {second}), "0");

    // A library that cannot be loaded gives a loading error: the library name and the reason,
    // joined by CRLF.
    emulators().fail_loading("PrintDriver.dll", "файл не найден");
    EXPECT_EQ(registers().print_fiscal_receipt(second, "sale"),
              "Ошибка при загрузке библиотеки PrintDriver.dll\r\nфайл не найден");
}

TEST_P(FiscalEntry, AnUnknownOperationOrOrderIsRefused)
{
    // An operation that is not one of the known names is refused with the name echoed back. A
    // missing order is refused as well, and neither refusal leads to a Sale call.
    EXPECT_EQ(registers().print_fiscal_receipt(1, "gift'; DROP TABLE d_order; --"),
              "Неизвестная операция ФР: gift'; DROP TABLE d_order; --");
    const QString missing = registers().print_fiscal_receipt(4242, "sale");
    EXPECT_TRUE(missing.startsWith("Не удалось прочитать счет для печати чека: ")) << missing.toStdString();
    EXPECT_FALSE(emulators().shtrih().calls().contains("Sale"));
}

// The paper documents' printing uses the ATOL register as a text printer.
class NoSystemPrinters : public PrinterBackend
{
public:
    // With no printers listed and no default, the pre-bill has no system printer and goes to the
    // register printer set below.
    QStringList available_printers() override { return {}; }
    QString default_printer() override { return {}; }
};

TEST_P(FiscalEntry, PreBillPrintedAsTextOnTheAtolRegister)
{
    app().workplace().which_fr_use = 2;
    app().workplace().useFRLikePrinter = true;
    TDM_PRINT print(app(), std::make_unique<NoSystemPrinters>());
    // The factory's text printer is the register path. With useFRLikePrinter set, the pre-bill
    // lands on the ATOL tape read below.
    print.set_register_printer(&factory->text_printer());
    const int order = add_order({.lines = {{10, 1, 1500}}});

    // An empty answer means the print went out.
    EXPECT_EQ(print.print_order(order, db().connectionName(), false), "");
    const QStringList tape = emulators().atol().tape();
    ASSERT_FALSE(tape.isEmpty());
    EXPECT_TRUE(tape.contains("Счет №: 101"));
    EXPECT_TRUE(tape.contains("ИТОГ: 1500"));
    EXPECT_EQ(tape.last(), "~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~");
    EXPECT_EQ(emulators().atol().last_document_number(), 0); // nothing fiscal
    EXPECT_EQ(emulators().atol().journal().last(), "DeviceEnabled=false");

    // A register that cannot print says why, and nothing goes out.
    emulators().atol().force_result("GetStatus", AtolEmulator::kNoConnection);
    // The failed status call's text is returned as the print answer.
    EXPECT_EQ(print.print_order(order, db().connectionName(), false), "-1 Нет связи");
}

// TEST_P cases run only once the suite is instantiated; this macro does that for FiscalEntry.
ZERIMO_ON_BOTH_ENGINES(FiscalEntry);
