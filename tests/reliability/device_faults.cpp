// Device faults: the emulated fiscal registers and the kitchen printers fail
// at random while orders are paid, cash is put in and taken out, X and Z
// reports are run and orders are saved with their kitchen tickets. After
// every operation and at the end of the run the database is compared with
// what the devices really printed:
//   - every paid order has exactly one closed sale receipt on a register and
//     every closed sale receipt belongs to one paid order;
//   - a payment that failed leaves the order unpaid with nothing of the
//     payment written;
//   - a cash document is registered exactly once on the register;
//   - a report that answered "ok" was printed, and a shift is closed in the
//     database only after its Z report;
//   - no kitchen line is marked printed unless a ticket carrying it was
//     printed, and every line reaches the kitchen in the end.
// Prints "RELIABILITY device_faults runs=<faults that fired> ...".
#include "AtolEmulator.h"
#include "CashDesk.h"
#include "CashDocuments.h"
#include "EmulatedBackend.h"
#include "FiscalDeviceFactory.h"
#include "MenuCache.h"
#include "PaymentFixture.h"
#include "PrinterBackend.h"
#include "ReceiptText.h"
#include "ReliabilityLine.h"
#include "SalesLogic.h"
#include "ShtrihEmulator.h"
#include "TDM_BASE.h"
#include "TDM_PRINT.h"
#include "sql_util.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <random>

namespace {

// What the whole run counts, over both engines.
struct Counters
{
    int faults = 0;
    int lost = 0;    // a kitchen line that never reached the kitchen
    int dup = 0;     // a sale or cash movement registered twice, a line printed twice
    int partial = 0; // an unpaid order with a payment written, a paid one without its payment, a payment left pending
    int unregistered_paid = 0;
    int orphan_documents = 0;
    int false_printed = 0;
    int cash_unregistered = 0;
    int false_report = 0;     // a report answered "ok" that the register did not print
    int shift_false_close = 0; // a shift closed in the database without its Z report, or left open after one
    int wrong_amount = 0;      // a receipt whose total is not the order's
    quint32 seed = 0;
};

Counters& counters()
{
    static Counters c;
    return c;
}

// Prints the line once every engine ran.
class LineAtTheEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const Counters& c = counters();
        reliability::print_line("device_faults", c.faults, c.lost, c.dup, c.partial, c.seed,
                                {{"unregistered_paid", c.unregistered_paid},
                                 {"orphan_documents", c.orphan_documents},
                                 {"false_printed", c.false_printed},
                                 {"cash_unregistered", c.cash_unregistered},
                                 {"false_report", c.false_report},
                                 {"shift_false_close", c.shift_false_close},
                                 {"wrong_amount", c.wrong_amount}});
    }
};
[[maybe_unused]] ::testing::Environment* const line_at_the_end = ::testing::AddGlobalTestEnvironment(new LineAtTheEnd);

// A document the register finished, read back from its tape.
struct TapeDocument
{
    enum Kind { Sale, Annulled, CashIn, CashOut, XReport, ZReport, Other } kind = Other;
    QString title; // the receipt's "Чек №<idout> ..." line, for sales
    double total = 0; // a sale's "ИТОГ"
};

// Reads a register's tape as it grows: every line is read once, and a
// document is complete at its "ДОК. №" line. The emulated Shtrih and ATOL
// registers print the same markers.
class TapeReader
{
public:
    explicit TapeReader(EmulatedDevice& device) : device_(device) {}

    QList<TapeDocument> new_documents()
    {
        // Only what was printed since the last look: the tape grows all run long.
        QFile file(device_.tape_file());
        QStringList lines;
        if (file.open(QIODevice::ReadOnly) && file.seek(offset_)) {
            const QByteArray bytes = file.readAll();
            const qsizetype end = bytes.lastIndexOf('\n') + 1; // whole lines only
            offset_ += end;
            lines = QString::fromUtf8(bytes.left(end)).split('\n');
            if (!lines.isEmpty())
                lines.removeLast();
        }
        QList<TapeDocument> done;
        for (qsizetype read = 0; read < lines.size(); ++read) {
            const QString& line = lines.at(read);
            // A receipt's header starts with its "formed by" line: a title
            // left from a header whose receipt never opened is not this one's.
            if (line == receipt_text::kFormedBy)
                title_.clear();
            else if (line.startsWith(QStringLiteral("Чек №")))
                title_ = line;
            else if (line == QStringLiteral("ПРОДАЖА"))
                current_.kind = TapeDocument::Sale, current_.title = title_, closed_ = false;
            else if (line == QStringLiteral("ВНЕСЕНИЕ"))
                current_.kind = TapeDocument::CashIn;
            else if (line == QStringLiteral("ВЫПЛАТА"))
                current_.kind = TapeDocument::CashOut;
            else if (line.contains(QStringLiteral("БЕЗ ГАШЕНИЯ")))
                current_.kind = TapeDocument::XReport;
            else if (line.contains(QStringLiteral("С ГАШЕНИЕМ")))
                current_.kind = TapeDocument::ZReport;
            else if (line.startsWith(QStringLiteral("ИТОГ"))) {
                closed_ = true;
                current_.total = line.mid(line.indexOf('=') + 1).toDouble();
            }
            else if (line == QStringLiteral("ЧЕК АННУЛИРОВАН"))
                current_.kind = TapeDocument::Annulled;
            else if (line.startsWith(QStringLiteral("ДОК. №"))) {
                if (current_.kind == TapeDocument::Sale && !closed_)
                    current_.kind = TapeDocument::Annulled;
                done.append(current_);
                current_ = {};
                title_.clear();
                closed_ = false;
            }
        }
        return done;
    }

private:
    EmulatedDevice& device_;
    qint64 offset_ = 0;
    QString title_;
    TapeDocument current_;
    bool closed_ = false;
};

// The system printers of the workstation, each job failing as planned: the
// kitchen tickets are read back by the notes that name their lines.
class FaultyPrinters : public PrinterBackend
{
public:
    enum class Fault { None, Refuse, PrintThenFail };

    QStringList available_printers() override { return {"kitchen", "bar", "Sub", "Pre", "Final"}; }
    QString default_printer() override { return QStringLiteral("Final"); }

    // The fault of the job number `job` from now (0 = the next job).
    void plan(Fault fault, int job)
    {
        fault_ = fault;
        fault_at_ = calls_ + job;
    }
    void clear() { fault_ = Fault::None; }
    bool fired() const { return fired_; }
    void reset_fired() { fired_ = false; }

    // Times each line token was on a printed ticket, and on one the printer said it printed.
    std::map<int, int> on_paper;
    std::map<int, int> confirmed;

protected:
    QString print_on_system_printer(const QString& name, PrintJob& job) override
    {
        const int call = calls_++;
        const Fault fault = fault_ != Fault::None && call == fault_at_ ? fault_ : Fault::None;
        if (fault != Fault::None)
            fired_ = true;
        if (fault == Fault::Refuse)
            return QStringLiteral("Принтер \"%1\" не отвечает").arg(name);
        static const QRegularExpression token(QStringLiteral("zq(\\d+)q"));
        QList<int> tokens;
        for (const QString& line : job.text_lines)
            for (auto it = token.globalMatch(line); it.hasNext();)
                tokens << it.next().captured(1).toInt();
        for (int t : tokens)
            ++on_paper[t];
        if (fault == Fault::PrintThenFail)
            return QStringLiteral("Принтер \"%1\": нет бумаги").arg(name);
        for (int t : tokens)
            ++confirmed[t];
        return {};
    }

private:
    Fault fault_ = Fault::None;
    int fault_at_ = 0;
    int calls_ = 0;
    bool fired_ = false;
};

// One planned register fault.
struct RegisterFault
{
    QString method;
    // 0 answer an error, 1 raise, 2 act then answer an error, 3 act then raise,
    // 4 act, raise and answer nothing more for the rest of the operation (a
    // register whose cable came out), not even its document number
    int kind = 0;
    int code = 0;
    int after = 0;
};

class DeviceFaults : public PaymentTest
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
        auto printer_backend = std::make_unique<FaultyPrinters>();
        printers = printer_backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(printer_backend));
        ctx().devices().printing = print.get();

        WorkplaceSettings& w = ctx().workplace();
        w.use_FR = 1;
        w.which_fr_use = 0;
        w.printsubord = 1;
        w.printorder = 0;
        w.printorderpay = 0;
        w.zreportonclose = 1;
        w.default_printer = "Pre";
        w.default_printer_final = "Final";
        w.default_printer_sub = "Sub";
        exec("INSERT INTO s_printers (id, name, sysname) VALUES (1, 'Кухня', 'kitchen'), (2, 'Бар', 'bar')");
        exec("INSERT INTO s_subdivision (id, name, printerid) VALUES (1, 'Горячий цех', 1), (2, 'Бар', 2)");
        // No total report at the close: the run is about the register.
        exec("UPDATE s_automated_point SET pwdReportItogoviyReport = '1' WHERE id = ?", {ctx().run().idap.get()});

        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        sales = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        desk = std::make_unique<CashDesk>(ctx(), hooks, true);
        cash = std::make_unique<CashDocuments>(ctx(), hooks);
        tapes.emplace(0, std::make_unique<TapeReader>(backend->shtrih()));
        tapes.emplace(2, std::make_unique<TapeReader>(backend->atol()));
    }

    void TearDown() override
    {
        ctx().devices().printing = nullptr;
        ctx().devices().fiscal = nullptr;
        sales.reset();
        print.reset();
        factory.reset();
        PaymentTest::TearDown();
    }

    EmulatedDevice& device(int kind) { return kind == 0 ? static_cast<EmulatedDevice&>(backend->shtrih()) : backend->atol(); }
    EmulatedDevice& device() { return device(ctx().workplace().which_fr_use); }

    // --- faults -------------------------------------------------------------------------

    RegisterFault pick(const QStringList& methods)
    {
        RegisterFault f;
        f.method = methods.at(int(rng() % methods.size()));
        f.kind = int(rng() % 5);
        const bool shtrih = ctx().workplace().which_fr_use == 0;
        static const QList<int> shtrih_codes{-1, 88, 107, 115};
        static const QList<int> atol_codes{-1, -3800, -3815, -3822};
        f.code = (shtrih ? shtrih_codes : atol_codes).at(int(rng() % 4));
        f.after = f.kind < 2 ? int(rng() % 3) : 0;
        return f;
    }

    void arm(const RegisterFault& f)
    {
        last_fault = QStringLiteral("%1 fault %2 (code %3, after %4) on register %5")
                         .arg(f.method).arg(f.kind).arg(f.code).arg(f.after).arg(ctx().workplace().which_fr_use);
        EmulatedDevice& d = device();
        d.clear_faults();
        d.clear_journal();
        const QString message = QStringLiteral("нет ответа от устройства");
        switch (f.kind) {
        case 0: d.force_result(f.method, f.code, 1, {}, f.after); break;
        case 1: d.throw_on(f.method, message, 1, f.after); break;
        case 2: d.fail_after_acting(f.method, f.code); break;
        case 3: d.throw_after_acting(f.method, message); break;
        default: d.lose_connection_after(f.method, message); break;
        }
    }

    // Whether the planned fault took effect; the device is cleared of it.
    bool disarm(const RegisterFault& f)
    {
        EmulatedDevice& d = device();
        int calls = 0;
        for (const QString& call : d.calls())
            if (call.compare(f.method, Qt::CaseInsensitive) == 0)
                ++calls;
        d.clear_faults();
        const bool fired = calls > f.after;
        if (fired)
            ++counters().faults;
        return fired;
    }

    QList<TapeDocument> printed_now() { return tapes.at(ctx().workplace().which_fr_use)->new_documents(); }

    // Sale receipts of the documents, counted to the orders of this shift by
    // their number. A receipt whose title line did not print (the register
    // refused a text line) belongs to the order being paid, `paying`.
    void count_sales(const QList<TapeDocument>& docs, int paying = 0)
    {
        static const QRegularExpression number(QStringLiteral("^Чек №(\\d+) "));
        for (const TapeDocument& d : docs) {
            if (d.kind != TapeDocument::Sale)
                continue;
            const QRegularExpressionMatch m = number.match(d.title);
            const int order = m.hasMatch() ? value("SELECT id FROM d_order WHERE idout = ? AND changeid = ?",
                                                   {m.captured(1).toInt(), shift_id})
                                                 .toInt()
                                           : paying;
            if (order == 0) {
                ++counters().orphan_documents;
                ADD_FAILURE() << "a sale receipt of no order: " << d.title.toStdString();
                continue;
            }
            ++receipts[order];
            // The register takes whole amounts when it gets the receipt as one position.
            const double total = value("SELECT totalsum FROM d_order WHERE id = ?", {order}).toDouble();
            if (std::abs(total - d.total) >= 1) {
                ++counters().wrong_amount;
                ADD_FAILURE() << "order " << order << " of " << total << " registered for " << d.total;
            }
        }
    }

    // The order's payment matches its receipts: one receipt and a whole
    // payment when paid, no receipt and nothing of a payment when not.
    void check_order(int order_id)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(sql::exec(q, "SELECT closed, paymentid, dtclose FROM d_order WHERE id = ?", {order_id}));
        ASSERT_TRUE(q.next());
        const int closed = q.value(0).toInt();
        const int payment_type = q.value(1).toInt();
        const bool close_time = !q.value(2).isNull();
        q.finish();
        const int parts = value("SELECT COUNT(*) FROM t_order_price_type WHERE orderid = ?", {order_id}).toInt();
        const int docs = receipts.count(order_id) ? receipts.at(order_id) : 0;
        if (closed == 1) {
            if (docs == 0) {
                ++counters().unregistered_paid;
                ADD_FAILURE() << "order " << order_id << " (№" << value("SELECT idout FROM d_order WHERE id = ?", {order_id}).toInt()
                              << ") is paid without a receipt after " << last_fault.toStdString()
                              << "; the register's tape ends with:\n"
                              << device().tape().mid(std::max<qsizetype>(0, device().tape().size() - 40)).join("\n").toStdString();
            }
            if (payment_type == 0 && parts == 0) {
                ++counters().partial;
                ADD_FAILURE() << "order " << order_id << " is paid without its payment";
            }
        } else {
            if (docs > 0) {
                ++counters().orphan_documents;
                ADD_FAILURE() << "order " << order_id << " has a receipt and is not paid";
            }
            if (payment_type != 0 || parts != 0 || close_time) {
                ++counters().partial;
                ADD_FAILURE() << "order " << order_id << " is unpaid with a payment written";
            }
        }
        if (docs > 1) {
            ++counters().dup;
            ADD_FAILURE() << "order " << order_id << " has " << docs << " receipts";
        }
    }

    // Чай, Кофе or Салат. The register gets a one-position receipt in whole
    // units, so an order of 30.5 could not be paid without change at all.
    int whole_priced_item() { return QList<int>{1, 2, 4}.at(int(rng() % 3)); }

    void choose_register() { ctx().workplace().which_fr_use = rng() % 2 == 0 ? 0 : 2; }

    // --- operations ----------------------------------------------------------------------

    // A payment at the desk of a printed order, the register failing once.
    void pay_once()
    {
        int order_id = value("SELECT MIN(id) FROM d_order WHERE closed = 0 AND printed = 1 AND changeid = ?", {shift_id}).toInt();
        if (order_id == 0 || rng() % 3 == 0) {
            const int item = whole_priced_item();
            order_id = printed_order({{item, 1 + double(rng() % 3), value("SELECT price FROM s_items WHERE id = ?", {item}).toDouble()}});
        }
        const double due = value("SELECT totalsum FROM d_order WHERE id = ?", {order_id}).toDouble();
        switch (rng() % 3) {
        case 0: script_cash(QString::number(due + double(rng() % 3) * 100, 'f', 2), 0); break;
        case 1:
            dialogs.pay_form = [](PayFormLogic& form) {
                form.choose_type(0);
                return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
            };
            break;
        default:
            dialogs.pay_form = [](PayFormLogic& form) {
                form.choose_type(1);
                return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
            };
            break;
        }
        static const QStringList shtrih{"Connect", "GetShortECRStatus", "PrintString", "Sale", "Sale", "CloseCheck", "CloseCheck",
                                        "CloseCheck", "Disconnect", "ContinuePrint", "CancelCheck"};
        static const QStringList atol{"SetMode", "GetStatus", "PrintString", "Registration", "Registration", "Delivery",
                                      "Delivery", "Delivery", "CancelCheck", "FullCut", "PartialCut"};
        const RegisterFault f = pick(ctx().workplace().which_fr_use == 0 ? shtrih : atol);
        arm(f);
        payment->pay_at_desk(order_id);
        disarm(f);
        // The register answers again: the next payment settles what it left open first.
        payment->reconcile();
        count_sales(printed_now(), order_id);
        check_order(order_id);
        paid_or_not.insert(order_id);
    }

    // Cash put in or taken out, the register failing once; the document left
    // waiting is settled as a person who looked at the register would.
    void move_cash()
    {
        const bool income = rng() % 2 == 0;
        const double amount = income ? 50 + double(rng() % 250) : 1 + double(rng() % 20);
        static const QStringList shtrih{"Connect", "GetShortECRStatus", "PrintString", "CashInCome", "CashInCome",
                                        "CashOutCome", "CashOutCome", "Disconnect"};
        static const QStringList atol{"SetMode", "GetStatus", "CashInCome", "CashInCome", "CashOutCome", "CashOutCome",
                                      "CancelCheck"};
        const RegisterFault f = pick(ctx().workplace().which_fr_use == 0 ? shtrih : atol);
        arm(f);
        const int id = cash->store_and_register(income, amount, 0, QStringLiteral("сбой"));
        disarm(f);
        const QString table = income ? QStringLiteral("d_cash_income") : QStringLiteral("d_cash_outcome");
        const auto movements = [&] {
            int n = 0;
            for (const TapeDocument& d : printed_now())
                n += d.kind == (income ? TapeDocument::CashIn : TapeDocument::CashOut);
            return n;
        };
        int moved = movements();
        if (id == 0) {
            if (moved > 0) {
                ++counters().orphan_documents;
                ADD_FAILURE() << "cash moved on the register without a document";
            }
            return;
        }
        // Every document left waiting is offered again; "Пробить сейчас?" is
        // answered no when the register already shows it. A register that
        // repairs itself on the first try ("Повторите попытку.") takes another.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QList<std::pair<bool, int>> waiting;
            for (const bool in : {true, false}) {
                QSqlQuery q(db());
                sql::exec(q, QStringLiteral("SELECT id FROM %1 WHERE conducted = ? ORDER BY id")
                                 .arg(in ? "d_cash_income" : "d_cash_outcome"),
                          {CashDocuments::kAwaitingRegister});
                while (q.next())
                    waiting.append({in, q.value(0).toInt()});
            }
            if (waiting.isEmpty())
                break;
            for (const auto& [in, doc] : waiting)
                port().answer_yes_no(!(in == income && doc == id && moved > 0));
            cash->register_waiting();
            moved += movements();
        }
        const int conducted = value("SELECT conducted FROM " + table + " WHERE id = ?", {id}).toInt();
        if (conducted == 0 && moved == 0) {
            ++counters().cash_unregistered;
            ADD_FAILURE() << "cash document " << id << " marked registered, the register never took it";
        }
        if (moved > 1) {
            ++counters().dup;
            ADD_FAILURE() << "cash document " << id << " registered " << moved << " times";
        }
        if (conducted != 0 && moved > 0) {
            ++counters().cash_unregistered;
            ADD_FAILURE() << "cash document " << id << " taken by the register and left waiting";
        }
    }

    void x_report_once()
    {
        static const QStringList shtrih{"Connect", "GetShortECRStatus", "PrintReportWithoutCleaning", "PrintReportWithoutCleaning",
                                        "WaitForPrinting", "Disconnect"};
        static const QStringList atol{"SetMode", "GetStatus", "Report", "Report", "ResetMode"};
        const RegisterFault f = pick(ctx().workplace().which_fr_use == 0 ? shtrih : atol);
        arm(f);
        const QString answer = factory->registers().x_report();
        disarm(f);
        const QList<TapeDocument> docs = printed_now();
        count_sales(docs);
        const bool printed = std::any_of(docs.begin(), docs.end(), [](const TapeDocument& d) { return d.kind == TapeDocument::XReport; });
        // The ATOL register answers "ok" to an X report without an open session, having nothing to report.
        const bool session = ctx().workplace().which_fr_use != 2 || backend->atol().get("SessionOpened").toBool();
        if (answer == QLatin1String("ok") && !printed && session) {
            ++counters().false_report;
            ADD_FAILURE() << "the X report answered ok and was not printed";
        }
    }

    // Every order of the shift paid without faults, then the shift closed
    // with its Z report while the register fails once; a refused close is
    // repeated until the shift closes, and a new shift opens.
    void close_shift_once()
    {
        QList<int> unpaid;
        {
            QSqlQuery q(db());
            sql::exec(q, "SELECT id FROM d_order WHERE closed = 0 AND changeid = ?", {shift_id});
            while (q.next())
                unpaid << q.value(0).toInt();
        }
        for (int id : unpaid) {
            dialogs.pay_form = [](PayFormLogic& form) {
                form.choose_type(0);
                return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
            };
            device().clear_journal();
            // A receipt left open by an earlier fault is cancelled by the first attempt.
            for (int attempt = 0; attempt < 3 && !payment->pay_saved_order(id); ++attempt) {
            }
            count_sales(printed_now(), id);
            check_order(id);
        }
        const int left = value("SELECT COUNT(*) FROM d_order WHERE closed = 0 AND changeid = ?", {shift_id}).toInt();
        if (left > 0) {
            ++counters().shift_false_close;
            ADD_FAILURE() << left << " orders could not be paid on a register without faults: "
                          << port().shown().join(" | ").toStdString();
            return;
        }
        static const QStringList shtrih{"Connect", "GetShortECRStatus", "PrintReportWithCleaning", "PrintReportWithCleaning",
                                        "PrintReportWithCleaning", "WaitForPrinting", "Disconnect"};
        static const QStringList atol{"SetMode", "GetStatus", "Report", "Report", "Report", "ResetMode"};
        const RegisterFault f = pick(ctx().workplace().which_fr_use == 0 ? shtrih : atol);
        arm(f);
        bool closed = false;
        for (int attempt = 0; attempt < 4 && !closed; ++attempt) {
            port().answer_yes_no(true, QStringLiteral("Хотите закрыть смену?"));
            closed = desk->close_shift();
            if (attempt == 0)
                disarm(f);
            const QList<TapeDocument> docs = printed_now();
            count_sales(docs);
            const bool z = std::any_of(docs.begin(), docs.end(), [](const TapeDocument& d) { return d.kind == TapeDocument::ZReport; });
            const int state = value("SELECT closed FROM d_changes WHERE id = ?", {shift_id}).toInt();
            const bool register_open = ctx().workplace().which_fr_use == 0 ? backend->shtrih().get("ECRMode").toInt() != 4
                                                                             : backend->atol().get("SessionOpened").toBool();
            // A Z report on a register whose shift was closed already prints nothing and answers "ok".
            if (closed != (state == 1) || (closed && register_open) || (!closed && z && state == 1)) {
                ++counters().shift_false_close;
                ADD_FAILURE() << "close answered " << closed << ", shift state " << state << ", register shift open "
                              << register_open;
            }
        }
        if (!closed) {
            ++counters().shift_false_close;
            ADD_FAILURE() << "the shift did not close in four attempts: " << port().shown().join(" | ").toStdString();
            return;
        }
        for (int id : paid_or_not)
            check_order(id);
        paid_or_not.clear();
        receipts.clear();
        shift_id = open_shift();
        sales->header.change_id = shift_id;
    }

    // An order saved with its kitchen tickets while a printer fails once.
    void save_with_kitchen_ticket()
    {
        sales->init_form();
        order_header_struct h = header();
        QList<order_table_struct> lines;
        const int n = 1 + int(rng() % 3);
        for (int i = 0; i < n; ++i) {
            order_table_struct l = line(whole_priced_item(), 1 + double(rng() % 2), 0);
            l.price = value("SELECT price FROM s_items WHERE id = ?", {l.item_id}).toDouble();
            l.sum = l.count * l.price;
            l.division_id = 1 + int(rng() % 2);
            l.note = QStringLiteral("zq%1q").arg(++next_token);
            lines << l;
        }
        sales->header = h;
        sales->lines = lines;
        sales->was_modyfied_t = true;
        const auto fault = rng() % 2 == 0 ? FaultyPrinters::Fault::Refuse : FaultyPrinters::Fault::PrintThenFail;
        printers->plan(fault, int(rng() % 2));
        printers->reset_fired();
        const bool saved = sales->save_order_of_btn(rng() % 4 != 0);
        printers->clear();
        if (printers->fired())
            ++counters().faults;
        if (saved && sales->header.id > 0)
            kitchen_orders.insert(sales->header.id);
        check_kitchen_marks();
    }

    // No line marked printed unless a ticket carrying it came out of a printer.
    void check_kitchen_marks()
    {
        static const QRegularExpression token(QStringLiteral("zq(\\d+)q"));
        QSqlQuery q(db());
        ASSERT_TRUE(sql::exec(q, "SELECT note, printed FROM t_order WHERE note LIKE 'zq%'"));
        while (q.next()) {
            const QRegularExpressionMatch m = token.match(q.value(0).toString());
            if (!m.hasMatch())
                continue;
            const int t = m.captured(1).toInt();
            if (q.value(1).toInt() == 1 && !printers->on_paper.count(t) && !false_marks.contains(t)) {
                false_marks.insert(t);
                ++counters().false_printed;
                ADD_FAILURE() << "kitchen line zq" << t << "q is marked printed, no ticket carried it";
            }
        }
    }

    // The end of the run: every waiting line printed without faults reaches
    // the kitchen exactly once as far as the printers confirmed.
    void check_kitchen_end()
    {
        for (int id : kitchen_orders)
            print->print_sub_ord(id, db().connectionName(), QStringLiteral("sub"));
        check_kitchen_marks();
        static const QRegularExpression token(QStringLiteral("zq(\\d+)q"));
        QSqlQuery q(db());
        ASSERT_TRUE(sql::exec(q, "SELECT note, printed FROM t_order WHERE note LIKE 'zq%'"));
        while (q.next()) {
            const int t = token.match(q.value(0).toString()).captured(1).toInt();
            if (q.value(1).toInt() != 1 || !printers->on_paper.count(t)) {
                ++counters().lost;
                ADD_FAILURE() << "kitchen line zq" << t << "q never reached the kitchen";
            }
            if (printers->confirmed.count(t) && printers->confirmed.at(t) > 1) {
                ++counters().dup;
                ADD_FAILURE() << "kitchen line zq" << t << "q was printed " << printers->confirmed.at(t) << " times";
            }
        }
    }

    void check_end()
    {
        // The last payments settled, as the program does at its next start.
        for (int kind : {0, 2}) {
            ctx().workplace().which_fr_use = kind;
            EXPECT_TRUE(payment->reconcile());
            count_sales(printed_now());
        }
        for (int id : paid_or_not)
            check_order(id);
        const int pending = value("SELECT COUNT(*) FROM c_pending_registration").toInt();
        if (pending != 0) {
            counters().partial += pending;
            ADD_FAILURE() << pending << " payments are left pending";
        }
        check_kitchen_end();
    }

    EmulatedBackend* backend = nullptr;
    std::unique_ptr<FiscalDeviceFactory> factory;
    FaultyPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<SalesLogic> sales;
    CashDeskHooks hooks;
    std::unique_ptr<CashDesk> desk;
    std::unique_ptr<CashDocuments> cash;
    std::map<int, std::unique_ptr<TapeReader>> tapes;
    std::map<int, int> receipts; // order id -> closed sale receipts, this shift
    QSet<int> paid_or_not;       // orders a payment was tried for, this shift
    QSet<int> kitchen_orders;
    QSet<int> false_marks;
    int next_token = 0;
    QString last_fault; // for the failure messages
    std::mt19937 rng;
};

TEST_P(DeviceFaults, RandomFaultsKeepSalesDocumentsAndTicketsExact)
{
    if (counters().seed == 0)
        counters().seed = reliability::seed();
    rng.seed(counters().seed + (mysql() ? 1 : 0));
    const int rounds = qEnvironmentVariableIntValue("ZERIMO_DEVICE_FAULT_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("ZERIMO_DEVICE_FAULT_ROUNDS")
        : 1200;

    // Cash in both drawers, so that a withdrawal never runs short.
    for (int kind : {0, 2}) {
        ctx().workplace().which_fr_use = kind;
        ASSERT_GT(cash->store_and_register(true, 5000, 0, QStringLiteral("размен")), 0);
        printed_now();
    }

    for (int round = 0; round < rounds && !HasFatalFailure(); ++round) {
        choose_register();
        const unsigned what = rng() % 20;
        if (what < 8)
            pay_once();
        else if (what < 12)
            move_cash();
        else if (what < 14)
            x_report_once();
        else if (what < 15)
            close_shift_once();
        else
            save_with_kitchen_ticket();
        if (round % 50 == 49)
            port().clear();
    }
    check_end();
}

ZERIMO_ON_BOTH_ENGINES(DeviceFaults);

} // namespace
