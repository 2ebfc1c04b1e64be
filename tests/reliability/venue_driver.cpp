// One workstation of a venue whose tills share one MariaDB database, for the
// venue part of the reliability stage and its benchmark:
//   venue_driver --data-dir D --settings S --wpid N --ledger L --seed X --orders K
//                [--pause-ms P] [--sync] [--close]
// It works as the staff of one till would, on the program's own logic and
// without screens: the waiter (code 2222) logs in, opens orders on the
// tables of the hall through the sales screen's taps, adds lines later,
// prints the pre-bill to PDF, starts and ends billiard sessions and moves
// kitchen lines on; the cashier (code 1111, who opens the shift when none is
// open) pays in cash, by card or mixed, and books cash in and out. With
// --sync it is the venue's synchronisation workplace and uploads to the back
// office now and then. It stops when K of its own orders of the shift are
// paid and none of them is left open; started again after a kill, it goes on
// from what the database holds.
//
// After each step has committed it appends a line to the ledger (what the
// end checks compare with what arrived):
//   saved <order> <idout>, added <order>, prebill <order>, paid <order> <kind>,
//   cooked <line> <from> <to>, game <order> <object>, game_closed <order>,
//   cash <in|out> <id> <amount>, sync <ok|failed>, shown <text>, done.
// --close is the last run of the day: the shift's total report printed as
// "report bills=<n> paid=<sum> unpaid=<n>", then the shift closed and the last
// synchronisation, "closed <0|1>".
#include "SyncOnce.h"
#include "AppContext.h"
#include "CardTerminals.h"
#include "CashDeskHooks.h"
#include "CashDocuments.h"
#include "ConsolePort.h"
#include "DividePayLogic.h"
#include "FiscalDeviceFactory.h"
#include "GameSessions.h"
#include "KitchenAdvance.h"
#include "MainLogic.h"
#include "MenuCache.h"
#include "OrderPayment.h"
#include "PaymentTypes.h"
#include "SalesLogic.h"
#include "ShiftBook.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_PRINT.h"
#include "TDM_REPORTS.h"
#include "TDM_SYNC.h"
#include "TDM_WORK_BASE.h"
#include "WorkstationChild.h"
#include "sql_util.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class Ledger
{
public:
    explicit Ledger(const QString& path) : file_(path) { file_.open(QIODevice::Append | QIODevice::Unbuffered); }
    // Unbuffered: the line is in the kernel once write() returns, so a kill cannot lose it.
    void note(const QString& line) { file_.write((line + '\n').toUtf8()); }

private:
    QFile file_;
};

// The headless port, and every text it showed in the ledger: a message a
// user would have seen (a deadlock among them) is counted at the end.
class NotingPort : public ConsolePort
{
public:
    NotingPort() : ConsolePort(true) {}
    Ledger* ledger = nullptr;
    bool show_message(const QString& text, const MessageOptions& options = {}) override
    {
        if (ledger)
            ledger->note(QStringLiteral("shown ") + QString(text).replace('\n', ' ').replace('\r', ' '));
        return ConsolePort::show_message(text, options);
    }
};

// The cashier's presses in the payment dialog for one kind of payment.
class Cashier : public PaymentDialogs
{
public:
    explicit Cashier(SpecialPaymentTypes types) : types_(types) {}
    QString kind = QStringLiteral("cash");
    int order_id = 0;

    int exec_pay_form(PayFormLogic& form) override
    {
        if (kind == QLatin1String("mixed"))
            return form.btn_divideClick() ? form.result : pay_result::kCancel;
        const QString terminal = order_id % 2 ? CardTerminals::kSenim : CardTerminals::kSmartPos;
        for (int i = 0; i < form.types.size(); ++i) {
            const PaymentTypeItem& t = form.types.at(i);
            if (kind == QLatin1String("card") ? t.terminal == terminal : t.id == types_.cash && t.terminal.isEmpty()) {
                form.choose_type(i);
                return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
            }
        }
        std::fprintf(stderr, "the payment dialog offers no way to pay by %s\n", qPrintable(kind));
        return pay_result::kCancel;
    }

    bool exec_divide_pay(DividePayLogic& divide) override
    {
        const double cash_part = 100;
        for (int row = 0; row < divide.types.size(); ++row) {
            const int type = divide.types.at(row).id;
            if (type != types_.cash && type != types_.card)
                continue;
            divide.choose(row);
            divide.amount = QString::number(type == types_.cash ? cash_part : divide.due - cash_part, 'f', 2);
            divide.btn_addClick();
        }
        return divide.btn_payClick();
    }

private:
    SpecialPaymentTypes types_;
};

// Runs one employee's turn inside the interface screen the login opens.
class Screens : public InterfaceScreens
{
public:
    std::function<void(int interface_value)> work;
    void open_interface_screen(const InterfaceRow& row) override
    {
        if (work)
            work(row.value);
    }
};

class NoReportOutput : public ReportOutput
{
public:
    QString preview_report(const ReportContent&) override { return {}; }
    QString print_report(const ReportContent&) override { return {}; }
};

bool synchronise(AppContext& ctx) { return synchronise_once(ctx, QStringLiteral("venue")); }

class Workstation
{
public:
    Workstation(AppContext& ctx, Ledger& ledger, quint32 seed, int target, int pause_ms, bool sync)
        : ctx_(ctx), ledger_(ledger), rng_(seed), target_(target), pause_ms_(pause_ms), sync_(sync), work_(ctx),
          cache_(ctx, ctx.workplace()), sales_(ctx, cache_, work_), cashier_(SpecialPaymentTypes::of_point(ctx)),
          payment_(ctx, work_, cashier_), relay_(ctx, nullptr), games_(ctx, work_, relay_), cash_(ctx, hooks_)
    {
        payment_.card_terminal_folder = QStringLiteral(ZERIMO_TERMINAL_FOLDER);
        screens_.work = [this](int value) { value == 3 ? waiter_turn() : cashier_turn(); };
    }

    bool start()
    {
        if (!payment_.reconcile()) {
            std::fprintf(stderr, "interrupted payments not settled\n");
            return false;
        }
        if (!cache_.FillMemoryMenu()) {
            std::fprintf(stderr, "no menu\n");
            return false;
        }
        return true;
    }

    // Works until the workstation's orders are done; false when a step failed.
    bool run()
    {
        MainLogic logic(ctx_, screens_);
        for (int turn = 0; !finished(); ++turn) {
            if (turn > 50 * target_ + 200) {
                std::fprintf(stderr, "no progress after %d turns\n", turn);
                return false;
            }
            const bool waiter = shift_open() && rng_.bounded(2) == 0;
            if (!logic.checkPassword(waiter ? QStringLiteral("2222") : QStringLiteral("1111"))) {
                std::fprintf(stderr, "%s could not log in\n", waiter ? "the waiter" : "the cashier");
                ++failures_;
            }
            if (failures_ > 20)
                return false;
        }
        ledger_.note(QStringLiteral("done"));
        return true;
    }

    // The last run of the day: the total report, the shift closed, uploaded.
    bool close_day()
    {
        MainLogic logic(ctx_, screens_);
        bool closed = false;
        screens_.work = [&](int) {
            NoReportOutput output;
            TDM_REPORTS reports(ctx_, output);
            QString error;
            const int shift = ctx_.base().get_change_id();
            const std::optional<ReportContent> report = reports.total_report_content(shift, &error);
            if (!report) {
                std::fprintf(stderr, "no total report: %s\n", qPrintable(error));
                return;
            }
            double paid = 0;
            for (const ReportContent::Row& row : report->datasets.value(QStringLiteral("payment")))
                paid += row.value(QStringLiteral("summa")).remove(' ').replace(',', '.').toDouble();
            const int unpaid = sql::scalar(ctx_.base().dbConnect(),
                                           QStringLiteral("SELECT COUNT(*) FROM d_order WHERE changeid = ? AND closed = 0"),
                                           {shift})
                                   .toInt();
            std::printf("report bills=%s paid=%.2f unpaid=%d\n", qPrintable(report->variables.value("total_bill")), paid,
                        unpaid);
            closed = ShiftBook(ctx_).close_change();
        };
        if (!logic.checkPassword(QStringLiteral("1111")))
            return false;
        bool uploaded = false;
        for (int i = 0; i < 5 && !uploaded; ++i)
            uploaded = synchronise(ctx_);
        std::printf("closed %d\nuploaded %d\n", closed ? 1 : 0, uploaded ? 1 : 0);
        std::fflush(stdout);
        return closed && uploaded;
    }

    int failures() const { return failures_; }

private:
    // --- what the database says ---------------------------------------------------
    QSqlDatabase db() const { return ctx_.base().dbConnect(); }
    bool shift_open() { return ctx_.base().get_change_status() == 0; }
    int shift() { return ctx_.base().get_change_id(); }
    int wpid() const { return ctx_.run().wpid.get(); }

    QList<int> ids(const QString& statement, const QVariantList& values)
    {
        QList<int> found;
        QSqlQuery q(db());
        if (sql::exec(q, statement, values))
            while (q.next())
                found.append(q.value(0).toInt());
        return found;
    }
    // This workstation's unpaid orders of the shift: printed or not.
    QList<int> open_orders(int printed)
    {
        return ids(QStringLiteral("SELECT id FROM d_order WHERE changeid = ? AND wpid = ? AND closed = 0 AND printed = ? "
                                  "ORDER BY id"),
                   {shift(), wpid(), printed});
    }
    int paid_orders()
    {
        return sql::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM d_order WHERE changeid = ? AND wpid = ? AND closed = 1"),
                           {shift(), wpid()})
            .toInt();
    }
    bool finished()
    {
        return shift_open() && paid_orders() >= target_ && open_orders(0).isEmpty() && open_orders(1).isEmpty();
    }
    template <typename T>
    T pick(const QList<T>& list)
    {
        return list.at(int(rng_.bounded(quint32(list.size()))));
    }
    void pause()
    {
        if (pause_ms_ > 0)
            QThread::msleep(rng_.bounded(quint32(pause_ms_) + 1));
    }

    // --- the waiter -----------------------------------------------------------------
    void waiter_turn()
    {
        for (int step = 1 + int(rng_.bounded(3)); step > 0; --step) {
            const int started = open_orders(0).size() + open_orders(1).size();
            const bool more = paid_orders() + started < target_;
            const quint32 dice = rng_.bounded(10);
            bool ok = true;
            if (games_running() && dice < 2)
                ok = end_game();
            else if (more && started < 4 && dice < 4)
                ok = new_order(rng_.bounded(8) == 0);
            else if (dice < 6 && !unprinted_without_game().isEmpty())
                ok = add_lines(pick(unprinted_without_game()));
            else if (dice < 8 && !unprinted_without_game().isEmpty())
                ok = prebill(pick(unprinted_without_game()));
            else
                ok = kitchen_step();
            // Moving dishes between orders and splitting a bill go here, as
            // further waiter steps, once their logic is on hand.
            failures_ += !ok;
            pause();
        }
    }

    QList<int> unprinted_without_game()
    {
        return ids(QStringLiteral("SELECT d.id FROM d_order d WHERE d.changeid = ? AND d.wpid = ? AND d.closed = 0 "
                                  "AND d.printed = 0 AND NOT EXISTS (SELECT 1 FROM t_order_object_tarif_link g "
                                  "WHERE g.order_id = d.id) ORDER BY d.id"),
                   {shift(), wpid()});
    }
    bool games_running()
    {
        return sql::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM t_order_object_tarif_link g JOIN d_order d "
                                                "ON d.id = g.order_id WHERE d.wpid = ?"),
                           {wpid()})
                   .toInt()
            > 0;
    }

    // Taps a group of the menu and a plain item in it; false when no plain item was found.
    bool tap_item()
    {
        // Some groups hold only what needs more than a tap (combos, weighed
        // goods, certificates, the billiard hour): another group is tried.
        for (int attempt = 0; attempt < 40; ++attempt) {
            sales_.show_page(0);
            QList<int> groups, items;
            const auto sort = [&] {
                groups.clear(), items.clear();
                for (int i = 0; i < sales_.menu_store.size(); ++i) {
                    const menu_struct& m = sales_.menu_store.at(i);
                    if (m.isgroup == 1)
                        groups.append(i);
                    else if (m.pos_id != 0 && m.complex == 0 && m.certificate == 0 && m.weight == 0 && m.in_stop_list == 0
                             && m.price > 0 && m.isservice == 0)
                        items.append(i);
                }
            };
            sort();
            for (int depth = 0; depth < 3 && items.isEmpty() && !groups.isEmpty(); ++depth) {
                sales_.menuClick(pick(groups));
                sort();
            }
            if (items.isEmpty())
                continue;
            const qsizetype before = sales_.lines.size();
            sales_.menuClick(pick(items));
            if (sales_.lines.size() > before)
                return true;
        }
        return false;
    }

    // A new order on a table of the hall (or the billiard table, with its session).
    bool new_order(bool billiard)
    {
        const QList<int> tables = billiard ? ids(QStringLiteral("SELECT o.id FROM s_objects o WHERE EXISTS "
                                                                "(SELECT 1 FROM t_object_tarif t WHERE t.idobject = o.id) "
                                                                "AND NOT EXISTS (SELECT 1 FROM t_order_object_tarif_link g "
                                                                "WHERE g.object_id = o.id)"),
                                                 {})
                                           : ids(QStringLiteral("SELECT o.id FROM s_objects o WHERE NOT EXISTS "
                                                                "(SELECT 1 FROM t_object_tarif t WHERE t.idobject = o.id)"),
                                                 {});
        if (tables.isEmpty())
            return true; // every billiard table is taken: nothing to do
        sales_.init_form(false, false);
        sales_.header.object_id = pick(tables);
        sales_.header.guest_count = 1 + int(rng_.bounded(4));
        for (int n = 1 + int(rng_.bounded(3)); n > 0; --n)
            if (!tap_item()) {
                std::fprintf(stderr, "no item to tap\n");
                return false;
            }
        if (!sales_.save_order_of_btn(false) || sales_.header.id == 0)
            return false;
        const int order = sales_.header.id;
        ledger_.note(QStringLiteral("saved %1 %2").arg(order).arg(sales_.header.idout));
        if (billiard) {
            if (games_.start_session(sales_.header.object_id, order, std::nullopt, 1))
                ledger_.note(QStringLiteral("game %1 %2").arg(order).arg(sales_.header.object_id));
        }
        return true;
    }

    bool add_lines(int order)
    {
        if (!sales_.init_form_show(order, 3, false))
            return false;
        if (sales_.header.printed != 0 || sales_.header.closed != 0)
            return true; // printed meanwhile: no more lines
        for (int n = 1 + int(rng_.bounded(2)); n > 0; --n)
            if (!tap_item())
                return false;
        if (!sales_.save_order_of_btn(false))
            return false;
        ledger_.note(QStringLiteral("added %1").arg(order));
        return true;
    }

    bool prebill(int order)
    {
        if (!sales_.init_form_show(order, 3, false))
            return false;
        if (!sales_.save_order_of_btn(true))
            return false;
        ledger_.note(QStringLiteral("prebill %1").arg(order));
        return true;
    }

    // The billiard session of one of this workstation's orders ends: its time line is added.
    bool end_game()
    {
        for (const game_session& s : games_.all_sessions()) {
            const int owner = sql::scalar(db(), QStringLiteral("SELECT wpid FROM d_order WHERE id = ?"), {s.order_id}).toInt();
            if (owner != wpid())
                continue;
            const QDateTime now = ctx_.clock().now();
            if (!games_.close_game(s, false, now, s.dt, false))
                return false;
            ledger_.note(QStringLiteral("game_closed %1").arg(s.order_id));
            return true;
        }
        return true;
    }

    // A cook moves a line of any workstation's open order one status on.
    bool kitchen_step()
    {
        QSqlQuery q(db());
        if (!sql::exec(q, QStringLiteral("SELECT t.id, COALESCE(t.coocked, 0) FROM t_order t JOIN d_order d ON d.id = t.orderid "
                                         "WHERE d.changeid = ? AND d.closed = 0 AND t.quantity > 0 "
                                         "AND COALESCE(t.coocked, 0) BETWEEN 0 AND 2"),
                       {shift()}))
            return false;
        QList<std::pair<int, int>> lines;
        while (q.next())
            lines.append({q.value(0).toInt(), q.value(1).toInt()});
        q = QSqlQuery();
        if (lines.isEmpty())
            return true;
        const auto [line, shown] = pick(lines);
        pause(); // the cook looks at the screen a moment: another may be quicker
        KitchenAdvance kitchen(ctx_, db(), nullptr);
        QString error;
        // The status the line holds after the move, read back under the
        // move's own lock: what was written, not what was asked for.
        if (!ctx_.base().start_transaction())
            return false;
        const int changed = kitchen.compare_and_set(line, shown, shown + 1, &error);
        const int now = sql::scalar(db(), QStringLiteral("SELECT COALESCE(coocked, 0) FROM t_order WHERE id = ?"), {line}).toInt();
        if (changed < 0 || !ctx_.base().commit_transaction()) {
            ctx_.base().rollback_transaction();
            ledger_.note(QStringLiteral("shown ") + error);
            return false;
        }
        if (changed == 1)
            ledger_.note(QStringLiteral("cooked %1 %2 %3").arg(line).arg(shown).arg(now));
        return true;
    }

    // --- the cashier -----------------------------------------------------------------
    void cashier_turn()
    {
        // The cashier desk's "Открыть смену": one shift for the venue, whoever is first.
        if (!shift_open()) {
            ShiftBook(ctx_).open_change();
            if (!shift_open())
                return;
            ledger_.note(QStringLiteral("shift_seen_open %1").arg(shift()));
        }
        for (int step = 1 + int(rng_.bounded(2)); step > 0; --step) {
            const quint32 dice = rng_.bounded(10);
            const QList<int> printed = open_orders(1);
            bool ok = true;
            if (!printed.isEmpty() && dice < 7)
                ok = pay(pick(printed));
            else if (dice < 8)
                ok = book_cash(rng_.bounded(3) != 0);
            else if (sync_)
                ok = upload();
            failures_ += !ok;
            pause();
        }
    }

    bool pay(int order)
    {
        static const QStringList kinds{QStringLiteral("cash"), QStringLiteral("card"), QStringLiteral("mixed")};
        cashier_.kind = pick(kinds);
        cashier_.order_id = order;
        const double total = sql::scalar(db(), QStringLiteral("SELECT totalsum FROM d_order WHERE id = ?"), {order}).toDouble();
        if (cashier_.kind == QLatin1String("mixed") && total <= 100)
            cashier_.kind = QStringLiteral("cash");
        if (!payment_.pay_at_desk(order))
            return false;
        ledger_.note(QStringLiteral("paid %1 %2").arg(order).arg(cashier_.kind));
        return true;
    }

    bool book_cash(bool income)
    {
        const QList<std::pair<int, QString>> articles = cash_.articles();
        const int article = articles.isEmpty() ? 0 : articles.first().first;
        // Taken out: no more than this run has put in, so that the drawer holds it.
        const double amount = income ? 10 * (1 + int(rng_.bounded(50))) : std::min(drawer_, 10.0 * (1 + int(rng_.bounded(3))));
        if (amount <= 0)
            return true;
        const int id = cash_.store_and_register(income, amount, article, QStringLiteral("смена %1").arg(wpid()));
        if (id == 0)
            return false;
        drawer_ += income ? amount : -amount;
        ledger_.note(QStringLiteral("cash %1 %2 %3").arg(income ? "in" : "out").arg(id).arg(amount, 0, 'f', 2));
        return true;
    }

    bool upload()
    {
        const bool ok = synchronise(ctx_);
        ledger_.note(QStringLiteral("sync %1").arg(ok ? "ok" : "failed"));
        return true; // a failed run is sent again by the next one
    }

    AppContext& ctx_;
    Ledger& ledger_;
    QRandomGenerator rng_;
    int target_, pause_ms_;
    bool sync_;
    int failures_ = 0;
    double drawer_ = 0; // what this run has put into the drawer and not taken out
    TDM_WORK_BASE work_;
    MenuCache cache_;
    SalesLogic sales_;
    Cashier cashier_;
    OrderPayment payment_;
    RelaySwitch relay_;
    GameSessions games_;
    CashDeskHooks hooks_;
    CashDocuments cash_;
    Screens screens_;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the pre-bills are laid out as PDF
    // The program's names: its settings and secrets are found by them.
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));
    const QStringList args = app.arguments();
    const auto arg = [&](const char* name, const QString& otherwise = {}) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at < 0 ? otherwise : args.value(at + 1);
    };
    Ledger ledger(arg("--ledger", QDir(arg("--data-dir")).filePath(QStringLiteral("ledger.txt"))));
    NotingPort port;
    port.ledger = &ledger;
    AppContext ctx(AppPaths::standard(arg("--data-dir"), arg("--settings")), port);
    if (!workstation_child::connect_as_the_program(ctx))
        return 2;
    ctx.run().idap = 1;
    ctx.run().wpid = arg("--wpid", QStringLiteral("1")).toInt();
    const auto devices = workstation_child::cashier_with_emulated_register(ctx);
    ctx.run().employee_id = 0; // whoever logs in
    ctx.workplace().configuration_missing = false;
    // The payment dialog offers both card terminals and the mixed payment.
    ctx.settings().write(QStringLiteral("sposterminal_plg"), QStringLiteral("1"));
    ctx.settings().write(QStringLiteral("senim_plg"), QStringLiteral("1"));
    ctx.workplace().allowdividepaytype = 1;
    // Pre-bills and receipts go to PDF files of the data folder, one per document.
    const QString prints = QDir(arg("--data-dir")).filePath(QStringLiteral("prints"));
    QDir().mkpath(prints);
    ctx.workplace().printorder = 1;
    ctx.workplace().printsubord = 0;
    ctx.workplace().default_printer = QDir(prints).filePath(QStringLiteral("pre-bill-*.pdf"));
    ctx.workplace().default_printer_final = QDir(prints).filePath(QStringLiteral("receipt-*.pdf"));
    TDM_PRINT print(ctx);
    ctx.devices().printing = &print;

    Workstation ws(ctx, ledger, arg("--seed").toUInt(), arg("--orders", QStringLiteral("200")).toInt(),
                   arg("--pause-ms", QStringLiteral("0")).toInt(), args.contains(QStringLiteral("--sync")));
    if (!ws.start())
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    if (args.contains(QStringLiteral("--close")))
        return ws.close_day() ? 0 : 1;
    const bool done = ws.run();
    std::printf("failures %d\n", ws.failures());
    std::fflush(stdout);
    return done && ws.failures() == 0 ? 0 : 1;
}
