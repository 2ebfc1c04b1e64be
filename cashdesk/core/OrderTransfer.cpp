/*
 * Moves dish quantities from one open order to another, or splits them off into a new order,
 * inside a single database transaction. move_items and split check their arguments and hand over
 * to transfer. transfer locks and re-reads the orders, refuses unsuitable ones, and cuts each
 * requested part into chunks over the rows of its dish. It writes a negative line per chunk on the
 * giving order and a positive one on the receiving order, copies kitchen stages and checks both
 * sums. It then commits and journals the result. Every refusal goes through fail, which rolls
 * back, logs, shows the message and returns a result whose ok() is false.
 */
#include "OrderTransfer.h"

#include "AppContext.h"
#include "Journals.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "order_math.h"
#include "sql_util.h"
#include "texts.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kEpsilon = 1e-9;

// Formats quantities and sums for the refusal messages and the journal entries.
QString num(double value) { return texts::general_number(value); }

// One row's share of a move: `quantity` of line `row` of the giving order.
struct Chunk
{
    // Index into giving.lines, not a database id.
    int row = 0;
    double quantity = 0;
};

// The line that carries a chunk: minus the quantity on the giving order,
// plus the quantity on the receiving one.
order_table_struct chunk_line(const StoredLine& from, double quantity, int printed)
{
    order_table_struct line;
    line.item_id = from.item_id;
    line.parentid_g = from.group_id;
    // The chunk's line copies the row's item fields and price, and takes only the quantity from
    // the caller; a negative quantity makes sum and the shares below negative too.
    line.division_id = from.division_id;
    line.item_name = line.prot_item_name = from.item_name;
    line.note = from.note;
    line.measure_id = from.measure_id;
    line.weight = from.weight;
    line.count = quantity;
    line.price = from.price;
    line.sum = quantity * from.price;
    // The dish keeps the discount and service it had.
    line.discount_percent = saved_percent(from.discount_sum, from.sum);
    line.service_percent = saved_percent(from.service_sum, from.sum);
    line.new_discount = line.new_service = 1;
    // A row with count 0 would divide by zero, so its chunk keeps discount_sum and service_sum at
    // their defaults. Example: a row of 4 with discount 40 gives a chunk of 1 a discount of 40 / 4
    // * 1 = 10.
    if (from.count != 0) {
        line.discount_sum = from.discount_sum / from.count * quantity;
        line.service_sum = from.service_sum / from.count * quantity;
    }
    // Example: sum 100, discount 10, service 5 gives sale_sum 95.
    line.sale_sum = line.sum - line.discount_sum + line.service_sum;
    line.printed = printed;
    line.status = 0;
    return line;
}

// Recomputes `order` with `added` appended; `added` gets its amounts.
order_header_struct recomputed(TDM_WORK_BASE& work, const StoredOrder& order, QList<order_table_struct>& added)
{
    // The added lines go after the order's existing lines so recalc_order sees the whole order.
    // mid(first) then takes back only the appended lines with their computed amounts, which relies
    // on recalc_order keeping the lines in place.
    order_header_struct header = order.header;
    QList<order_table_struct> all = order.as_order_lines();
    const int first = int(all.size());
    all << added;
    work.recalc_order(header, all);
    added = all.mid(first);
    return header;
}

} // namespace

OrderTransfer::OrderTransfer(AppContext& ctx, TDM_WORK_BASE& work) : ctx_(ctx), work_(work) {}

// Does nothing unless a test set the at_step hook.
void OrderTransfer::step(const char* name)
{
    if (at_step)
        at_step(name);
}

// Also called by the argument checks before any transaction is started. The diagnostic is logged
// only when non-empty, and the message is shown only when `shown` is non-empty. result.error takes
// `shown`, or the diagnostic when `shown` is empty; order_id stays 0.
TransferResult OrderTransfer::fail(const QString& shown, const QString& diagnostic)
{
    ctx_.base().rollback_transaction();
    if (!diagnostic.isEmpty())
        ctx_.diag(shown + QLatin1Char(' ') + diagnostic);
    if (!shown.isEmpty())
        ctx_.port().show_message(shown);
    TransferResult result;
    result.error = shown.isEmpty() ? diagnostic : shown;
    return result;
}

TransferResult OrderTransfer::move_items(int from_order, int to_order, const QList<TransferPart>& parts)
{
    // A to_order of 0 or less means no receiving order was chosen.
    if (from_order == to_order)
        return fail(QStringLiteral("Вы выбрали тот же счет..."));
    if (to_order <= 0)
        return fail(QStringLiteral("Выберите счет..."));
    return transfer(Kind::Move, from_order, to_order, parts, {});
}

TransferResult OrderTransfer::split(int order_id, const QList<TransferPart>& parts, int object_id, int service_percent)
{
    if (parts.isEmpty())
        return fail(QStringLiteral("Разбейте счет..."));
    // to_order is 0 because the receiving order does not exist until the new header is saved.
    return transfer(Kind::Split, order_id, 0, parts, {object_id, service_percent});
}

bool OrderTransfer::lock_orders(const QList<int>& ids, QString* error)
{
    // On MySQL each order row is locked with SELECT ... FOR UPDATE inside the caller's
    // transaction. The lock outlives q.finish() and lasts until commit or rollback.
    if (ctx_.base().engine() != QLatin1String("mysql"))
        return true; // the write transaction holds the whole database
    // Always in the order of their ids: two tills moving between the same
    // two orders in opposite directions wait for each other, never deadlock.
    QList<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (int id : sorted) {
        QSqlQuery q(ctx_.base().dbConnect());
        if (!sql::exec(q, QStringLiteral("SELECT id FROM d_order WHERE id = ? FOR UPDATE"), {id}, error))
            return false;
        q.finish();
    }
    return true;
}

QString OrderTransfer::refusal(const StoredOrder& order, int change_id, bool giving)
{
    // The checks run in this order and the first match wins; an empty text means the order may
    // take part.
    if (order.header.closed == 1)
        return QStringLiteral("Счет закрыт...");
    if (order.header.printed == 1)
        return QStringLiteral("Счет распечатан...");
    // A prepayment belongs to the bill it was taken for.
    if (giving && (order.header.closed != 0 || order.header.sum_from_client != 0))
        return QStringLiteral("Счет предоплачен! Сумма предоплаты \"") + num(order.header.sum_from_client) + QLatin1Char('"');
    if (order.header.change_id != change_id)
        return QStringLiteral("Счет относится к другой смене!");
    return {};
}

QString OrderTransfer::being_paid(int order_id, QString* error)
{
    // A row in c_pending_registration for the order means a payment is in progress. The row's wpid
    // tells this till from another.
    const QSqlDatabase db = ctx_.base().dbConnect();
    // No payment was ever recorded on this database.
    if (!sql::table_exists(db, QStringLiteral("c_pending_registration")))
        return {};
    const bool mysql = ctx_.base().engine() == QLatin1String("mysql");
    QSqlQuery q(db);
    if (!sql::exec(q,
                   QStringLiteral("SELECT wpid FROM c_pending_registration WHERE orderid = ?%1").arg(mysql ? " FOR UPDATE" : ""),
                   {order_id}, error))
        return QStringLiteral("Ошибка при проверке оплаты счета!");
    if (!q.next())
        return {};
    const bool here = q.value(0).toInt() == ctx_.run().wpid.get();
    q.finish();
    return here ? QStringLiteral("Счет оплачивается на этой кассе! Дождитесь окончания оплаты.")
                : QStringLiteral("Счет оплачивается на другой кассе!");
}

TransferResult OrderTransfer::transfer(Kind kind, int from_order, int to_order, const QList<TransferPart>& parts,
                                       const NewOrder& created)
{
    const bool move = kind == Kind::Move;
    const QString stored_nothing = move ? QStringLiteral("Не удалось перенести блюда! ") : QStringLiteral("Не удалось разбить счет! ");
    if (parts.isEmpty())
        return fail(move ? QStringLiteral("Выберите блюдо...") : QStringLiteral("Разбейте счет..."));
    // Written as !(quantity > 0) so that NaN is refused along with zero and negative quantities.
    for (const TransferPart& part : parts)
        if (!(part.quantity > 0))
            return fail(QStringLiteral("Переносимое количество должно быть больше нуля..."));

    TDM_BASE& base = ctx_.base();
    // The transaction starts before the locks and the reads, so the checks below see the orders as
    // they will be written.
    if (!base.start_transaction())
        return fail(stored_nothing, QStringLiteral("транзакция не начата"));
    const QSqlDatabase db = base.dbConnect();
    QString error;
    if (!lock_orders(move ? QList<int>{from_order, to_order} : QList<int>{from_order}, &error))
        return fail(stored_nothing, error);
    const int change_id = base.get_change_id();

    StoredOrder giving, receiving;
    if (!read_stored_order(db, from_order, true, giving, &error))
        return fail(error == QLatin1String("Счет не найден!") ? error : stored_nothing, error);
    if (move && !read_stored_order(db, to_order, true, receiving, &error))
        return fail(error == QLatin1String("Счет не найден!") ? error : stored_nothing, error);
    for (const StoredOrder* order : {&giving, &receiving}) {
        // A split has no receiving order to check yet.
        if (order == &receiving && !move)
            continue;
        if (const QString why = refusal(*order, change_id, order == &giving); !why.isEmpty())
            return fail(QStringLiteral("Счет № ") + order->header.idout + QStringLiteral(": ") + why);
        const QString paid = being_paid(order->header.id, &error);
        if (!paid.isEmpty())
            return fail(QStringLiteral("Счет № ") + order->header.idout + QStringLiteral(": ") + paid, error);
    }
    // A fixed discount amount belongs to the whole bill: the quantity taken
    // away would carry a share of it that the order's re-sum cannot keep.
    if (giving.header.use_sum_discount == 1)
        return fail(move ? QStringLiteral("Нельзя перенести блюда из счета со скидкой суммой!")
                         : QStringLiteral("Нельзя разбить счет со скидкой суммой!"));

    // Each part taken from the rows of its dish as they are now, oldest first.
    QList<Chunk> chunks;
    QHash<int, double> taken; // row index -> quantity already taken by this call
    const QList<DishGroup> dishes = giving.dishes();
    for (const TransferPart& part : parts) {
        // A part whose dish key is no longer on the order is refused as too much.
        const auto dish = std::find_if(dishes.begin(), dishes.end(), [&](const DishGroup& g) { return g.key == part.dish; });
        const QString too_much = move ? QStringLiteral("Переносимое количество не может быть больше количества самого блюда...")
                                      : QStringLiteral("Нельзя перенести в правую часть товара больше чем в левой части...");
        if (dish == dishes.end())
            return fail(too_much);
        if (dish->complex == 1)
            return fail(move ? QStringLiteral("Нельзя перенести комбо блюдо на другой стол...")
                             : QStringLiteral("Нельзя перенести в правую часть комбо товар..."));
        // Earlier parts of this call that named the same dish are subtracted here. Example: a dish
        // of 3 with parts 2 and 2 leaves 1 for the second part, which is then refused.
        double left_in_dish = dish->count;
        for (int row : dish->rows)
            left_in_dish -= taken.value(row);
        if (part.quantity > left_in_dish + kEpsilon)
            return fail(too_much);
        double wanted = part.quantity;
        // Spreads the part over the dish's rows in their order. Example: rows with 1 and 2 left
        // and 2.5 wanted give chunks of 1 and 1.5.
        for (int row : dish->rows) {
            const double left = giving.left_of(row) - taken.value(row);
            if (left < kEpsilon)
                continue;
            const double now = std::min(left, wanted);
            chunks.append({row, now});
            taken[row] += now;
            wanted -= now;
            if (wanted < kEpsilon)
                break;
        }
        // Quantity still wanted here means the rows' remaining quantities add up to less than the
        // dish's count.
        if (wanted > kEpsilon)
            return fail(too_much);
    }

    // The giving side: minus each chunk, linked to its row.
    QList<order_table_struct> away;
    for (const Chunk& c : chunks) {
        order_table_struct line = chunk_line(giving.lines.at(c.row), -c.quantity, -1);
        // The row's id, negated, is what links the minus line to the row it takes from.
        line.coocked = -giving.lines.at(c.row).id;
        away.append(line);
    }
    order_header_struct giving_header = recomputed(work_, giving, away);
    if (work_.update_to_base(giving_header, away, false, true, false) <= 0)
        return fail({}, stored_nothing);
    step("transfer_first_side");

    // The receiving side: each chunk as a new line.
    QList<order_table_struct> arriving;
    for (const Chunk& c : chunks)
        arriving.append(chunk_line(giving.lines.at(c.row), c.quantity, move ? 1 : -1));
    int receiving_id = 0;
    order_header_struct receiving_header;
    if (move) {
        receiving_header = recomputed(work_, receiving, arriving);
        receiving_id = work_.update_to_base(receiving_header, arriving, false, true, false);
    } else {
        // The new order starts from a copy of the giving header. id and idout are cleared so
        // save_to_base creates a fresh order. Payment, printing and prepayment are reset so the
        // new order is open and unpaid.
        receiving.header = giving.header;
        order_header_struct& h = receiving.header;
        h.id = 0;
        h.idout.clear();
        h.parent_id = 0; // a split is not a return
        h.printed = h.closed = 0;
        h.payment_id = 0;
        h.payTypes.clear();
        h.sum_from_client = 0;
        h.object_id = created.object_id;
        h.object_name = created.object_id > 0
            ? sql::scalar(db, QStringLiteral("SELECT name FROM s_objects WHERE id = ?"), {created.object_id}).toString()
            : QString();
        if (created.service_percent >= 0)
            h.service_percent = created.service_percent;
        receiving_header = recomputed(work_, receiving, arriving);
        receiving_id = work_.save_to_base(receiving_header, arriving, false);
    }
    if (receiving_id <= 0)
        return fail({}, stored_nothing);
    // The kitchen's stage goes with the dish: a dish cooked or being cooked
    // is not cooked again for its new order.
    for (int i = 0; i < chunks.size(); ++i) {
        // Chunk i and arriving line i describe the same quantity. Only positive stages are copied
        // onto the new line through its pos_id.
        const int stage = giving.lines.at(chunks.at(i).row).coocked;
        if (stage > 0
            && !sql::exec(db, QStringLiteral("UPDATE t_order SET coocked = ? WHERE id = ?"), {stage, arriving.at(i).pos_id},
                          &error))
            return fail(stored_nothing, error);
    }
    // Both orders must pass check_sum, or the whole transfer is rolled back.
    if (!work_.check_sum(from_order) || !work_.check_sum(receiving_id))
        return fail({}, stored_nothing + QStringLiteral("суммы счета не сходятся"));
    // Only a split onto a table is linked. On a link error the log is written directly, and the
    // message closes by itself after 2.5 s instead of going through fail.
    if (!move && link_to_table && created.object_id > 0) {
        const QString linked = link_to_table(receiving_id);
        if (!linked.isEmpty()) {
            ctx_.error_log().append(QStringLiteral("OrderTransfer"), QStringLiteral("split"), linked);
            MessageOptions shown;
            shown.auto_close = true;
            shown.auto_close_ms = 2500;
            base.rollback_transaction();
            ctx_.port().show_message(QStringLiteral("Произошла ошибка! ") + linked, shown);
            return TransferResult{0, QStringLiteral("Произошла ошибка! ") + linked};
        }
    }
    step("transfer_before_commit");
    if (!base.commit_transaction())
        return fail(stored_nothing, QStringLiteral("COMMIT не выполнен"));

    // Journal entries are written only after a successful commit, so a rolled-back transfer is
    // never journaled.
    const QString employee = ctx_.run().employee_name;
    if (move) {
        QString moved;
        // One text line per chunk, so a dish spread over several rows appears several times.
        for (int i = 0; i < chunks.size(); ++i)
            moved += QStringLiteral("\r\n\"") + arriving.at(i).item_name + QStringLiteral("\" X ") + num(arriving.at(i).count);
        ctx_.journals().journal(QStringLiteral("Перенос блюд из счета №") + giving.header.idout + QStringLiteral(" в счет №")
                                    + receiving_header.idout + moved + QStringLiteral("\r\n") + employee,
                                2);
    } else {
        // A split writes two entries: the split order at level 2 and the new order at level 1.
        ctx_.journals().journal(QStringLiteral("Счет под номером №") + QString::number(from_order)
                                    + QStringLiteral(" был разбит... ") + employee,
                                2);
        ctx_.journals().journal(QStringLiteral("Счет под номером №") + QString::number(receiving_id)
                                    + QStringLiteral(" был создан при разбиении... ") + employee,
                                1);
    }
    return TransferResult{receiving_id, {}};
}
