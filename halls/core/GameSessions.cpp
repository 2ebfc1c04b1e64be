/*
 * Keeps time-billing sessions as rows of t_order_object_tarif_link, at most one per object, and
 * turns a closed session into a tariff line on its order. start_session inserts a row only when
 * the object has none. close_game deletes the row inside a transaction, then loads the order and
 * prices the span with ::calc_tariff_sum. It appends the resulting line through TDM_WORK_BASE and
 * can record a time-is-up flag in t_order_object_tarif_link_finished. RelaySwitch turns the
 * object's power channel on after a start and off after a close, when the workplace enables it.
 * auto_close_due and next_auto_close_ms drive planned closes, while show_games and
 * finished_notices read orders and flags for the screens.
 */
#include "GameSessions.h"

#include "AppContext.h"
#include "PowerRelay.h"
#include "TDM_BASE.h"
#include "TDM_WORK_BASE.h"
#include "UserPort.h"
#include "order_math.h"
#include "sql_util.h"
#include "texts.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Column positions must match kSessionColumns. A NULL dt_stop stays an invalid QDateTime;
// start_session writes NULL when no length is given.
game_session read_session(const QSqlQuery& q)
{
    game_session s;
    s.id = q.value(0).toInt();
    s.object_id = q.value(1).toInt();
    s.order_id = q.value(2).toInt();
    s.dt = sql::to_datetime(q.value(3));
    s.dt_stop = q.value(4).isNull() ? QDateTime() : sql::to_datetime(q.value(4));
    s.tarif_id = q.value(5).toInt();
    return s;
}

// The trailing space lets callers append WHERE or ORDER BY directly.
const QString kSessionColumns = QStringLiteral("SELECT id, object_id, order_id, dt, dt_stop, tarifid FROM t_order_object_tarif_link ");

} // namespace

QString finished_notice::text() const
{
    // Lines are separated by CRLF. An empty object name or client name is replaced by a fixed
    // placeholder.
    return QStringLiteral("Время вышло!\r\nСчет № ") + idout + QStringLiteral("\r\n") + QStringLiteral(" Прим: ") + note
           + QStringLiteral("\r\n") + QStringLiteral(" Объект: ") + (object_name.isEmpty() ? QStringLiteral("Нет") : object_name)
           + QStringLiteral("\r\n") + QStringLiteral(" Клиент: ")
           + (client_name.isEmpty() ? QStringLiteral("НЕ ВЫБРАНО") : client_name);
}

// --- relay -------------------------------------------------------------------

RelaySwitch::RelaySwitch(AppContext& ctx, PowerRelay* relay) : ctx_(ctx), relay_(relay) {}

bool RelaySwitch::enabled() const
{
    // Switching needs both a relay object and workplace use_posua equal to 1.
    return relay_ && ctx_.workplace().use_posua == 1;
}

bool RelaySwitch::open()
{
    // The port is opened once and kept open. opened_ stays false after a failure, so the next
    // switch tries again.
    if (opened_)
        return true;
    // The setting names the port ("COM3"); its number is what the relay opens.
    QString digits = ctx_.settings().read(QStringLiteral("posua_port"));
    // Every non-digit is stripped, so "COM3" gives port 3, opened at 38400 baud. A setting with no
    // digits gives 0.
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    const QString answer = relay_->openPortN(digits.toInt(), 38400, 0);
    if (answer != QLatin1String("ok")) {
        ctx_.diag(QStringLiteral("Ошибка с модулем posua. ") + answer);
        ctx_.port().show_message(QStringLiteral("проблемы с модулем posua... ") + answer, MessageOptions::closing_after(3000));
        return false;
    }
    opened_ = true;
    return true;
}

int RelaySwitch::channel_of(int object_id)
{
    // Reads the object's relay channel from s_objects.pos_port.
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT pos_port FROM s_objects WHERE id = ?"), {object_id}).toInt();
}

void RelaySwitch::switch_channel(int channel, bool on)
{
    // Negative channels are skipped. Failures are reported to the user and the log but are not
    // returned to the caller.
    if (!enabled() || channel < 0 || !open())
        return;
    const QString answer = relay_->setPWRStateN(channel, on ? 1 : 0);
    if (answer != QLatin1String("ok")) {
        ctx_.diag(QStringLiteral("Ошибка с модулем posua. ") + answer);
        ctx_.port().show_message(QStringLiteral("проблемы с модулем posua... ") + answer, MessageOptions::closing_after(3000));
    }
}

void RelaySwitch::check_posua_on_connect(const QList<game_session>& sessions)
{
    // Runs only when the port setting contains "COM" and the port opens. It then turns on the
    // channel of each running session that reads as off.
    if (!enabled() || !ctx_.settings().read(QStringLiteral("posua_port")).contains(QLatin1String("COM")) || !open())
        return;
    for (const game_session& s : sessions) {
        const int channel = channel_of(s.object_id);
        if (channel < 0)
            continue;
        const int state = relay_->getPWRStateN(channel);
        if (state == 1)
            continue;
        // A negative state counts as an unreadable channel. The first failure ends the loop, so
        // only one message appears.
        const QString answer = state < 0 ? QStringLiteral("канал %1 не читается").arg(channel) : relay_->setPWRStateN(channel, 1);
        if (answer != QLatin1String("ok")) {
            ctx_.diag(QStringLiteral("Ошибка в check_posua_on_connect. ") + answer);
            ctx_.port().show_message(QStringLiteral("Ошибка проверки статуса posua... ") + answer,
                                     MessageOptions::closing_after(3000));
            return;
        }
    }
}

// --- sessions ----------------------------------------------------------------

GameSessions::GameSessions(AppContext& ctx, TDM_WORK_BASE& work, RelaySwitch& relay) : ctx_(ctx), work_(work), relay_(relay) {}

std::optional<game_session> GameSessions::session_of(int object_id)
{
    QSqlQuery q(ctx_.base().dbConnect());
    // Answers the lowest-id row for the object. A failed query also answers nullopt, which looks
    // the same as a free object.
    if (!sql::exec(q, kSessionColumns + QStringLiteral("WHERE object_id = ? ORDER BY id"), {object_id}) || !q.next())
        return std::nullopt;
    return read_session(q);
}

QList<game_session> GameSessions::all_sessions()
{
    QList<game_session> list;
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q, kSessionColumns + QStringLiteral("ORDER BY id")))
        while (q.next())
            list.append(read_session(q));
    return list;
}

QList<tariff_struct> GameSessions::object_tariffs(int object_id)
{
    QList<tariff_struct> list;
    QSqlQuery q(ctx_.base().dbConnect());
    // Only tariffs whose dtstart has already passed are listed, oldest first. The ids are
    // collected and the query finished before load_tariff runs its own queries. Tariffs that fail
    // to load are left out.
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.id FROM t_object_tarif ot JOIN s_tarifs t ON t.id = ot.tarifid "
                                  "WHERE ot.idobject = ? AND t.dtstart <= ? ORDER BY t.dtstart, t.id"),
                   {object_id, texts::db_datetime(ctx_.clock().now())}))
        return list;
    QList<int> ids;
    while (q.next())
        ids.append(q.value(0).toInt());
    q.finish();
    for (int id : ids) {
        tariff_struct t;
        if (load_tariff(ctx_.base().dbConnect(), id, t))
            list.append(t);
    }
    return list;
}

QString GameSessions::check_duration(bool timed, int hours, int minutes)
{
    // Only a timed request with both hours and minutes at zero is refused. An empty answer means
    // the duration is accepted.
    if (timed && hours == 0 && minutes == 0)
        return QStringLiteral("Укажите продолжительность сессии!");
    return QString();
}

bool GameSessions::can_start(int object_id)
{
    if (!session_of(object_id))
        return true;
    ctx_.port().show_message(QStringLiteral("Не удалось открыть сессию на данном столе, сессия уже была начата на данном столе. "
                                            "Счет был создан..."));
    return false;
}

bool GameSessions::start_session(int object_id, int order_id, std::optional<int> minutes, int tarif_id)
{
    // This check and the guarded insert below both stop a second session. The insert also covers a
    // session started by another till between the two.
    if (!can_start(object_id))
        return false;
    const QDateTime now = ctx_.clock().now();
    QString error;
    const QSqlDatabase conn = ctx_.base().dbConnect();
    // The object is claimed by the insert itself: a till that checked before
    // another one started the object inserts nothing.
    QSqlQuery claim(conn);
    // The SELECT over the one-row seed table yields one row only when the object has no link row,
    // so the insert affects either 1 row or 0. dt_stop is now plus minutes, for example 90 minutes
    // at 10:00 gives 11:30, or NULL for an untimed session.
    const bool ok = sql::exec(claim,
                              QStringLiteral("INSERT INTO t_order_object_tarif_link (object_id, order_id, dt_stop, dt, tarifid) "
                                             "SELECT ?, ?, ?, ?, ? FROM (SELECT 1 AS one) seed WHERE NOT EXISTS "
                                             "(SELECT 1 FROM t_order_object_tarif_link WHERE object_id = ?)"),
                              {object_id, order_id,
                               minutes ? QVariant(texts::db_datetime(now.addSecs(qint64(*minutes) * 60))) : QVariant(),
                               texts::db_datetime(now), tarif_id, object_id},
                              &error);
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка в set_object_link_in_game. ") + error);
        ctx_.port().show_message(QStringLiteral("Ошибка в set_object_link_in_game. ") + error);
        return false;
    }
    // Zero affected rows means another workstation claimed the object after can_start ran.
    if (claim.numRowsAffected() != 1) {
        ctx_.port().show_message(QStringLiteral("Не удалось открыть сессию на данном столе, сессия уже была начата на данном столе. "
                                                "Счет был создан..."));
        return false;
    }
    // The relay is switched only after a successful claim. A relay failure does not undo the
    // session.
    relay_.switch_channel(sql::scalar(conn, QStringLiteral("SELECT pos_port FROM s_objects WHERE id = ?"), {object_id}).toInt(), true);
    return true;
}

bool GameSessions::extend(int object_id, int order_id, int minutes)
{
    const std::optional<game_session> s = session_of(object_id);
    // The order id must match the stored session, so a request about a different order is refused.
    if (!s || !s->planned() || s->order_id != order_id)
        return false;
    QString error;
    // The new end is the old dt_stop plus the minutes, whatever the current time is. For example,
    // adding 30 to a 12:00 end gives 12:30.
    if (sql::exec(ctx_.base().dbConnect(),
                  QStringLiteral("UPDATE t_order_object_tarif_link SET dt_stop = ? WHERE order_id = ? AND object_id = ?"),
                  {texts::db_datetime(s->dt_stop.addSecs(qint64(minutes) * 60)), order_id, object_id}, &error))
        return true;
    ctx_.diag(QStringLiteral("Ошибка продления сессии. ") + error);
    ctx_.port().show_message(QStringLiteral("Ошибка продления сессии. ") + error);
    return false;
}

tariff_charge GameSessions::calc_tariff_sum(int object_id, const QDateTime& start, const QDateTime& end, bool use_given)
{
    // Prices with the tariff stored on the object's session. Without a session, or when the tariff
    // fails to load, a default-constructed charge is returned.
    const std::optional<game_session> s = session_of(object_id);
    if (!s)
        return {};
    tariff_struct tariff;
    QString error;
    if (!load_tariff(ctx_.base().dbConnect(), s->tarif_id, tariff, &error)) {
        ctx_.port().show_message(QStringLiteral("Произошла ошибка! ") + error, MessageOptions::closing_after(2500));
        return {};
    }
    // With use_given false the span runs from the session start to now, and the passed times are
    // ignored.
    const QDateTime from = use_given ? start : s->dt;
    const QDateTime to = use_given ? end : ctx_.clock().now();
    return ::calc_tariff_sum(tariff, from, to, tariff_bounds_of(ctx_.base().dbConnect()));
}

tariff_charge GameSessions::preview_charge(int object_id, int tarif_id, int minutes)
{
    tariff_struct tariff;
    if (!load_tariff(ctx_.base().dbConnect(), tarif_id, tariff))
        return {};
    const QDateTime now = ctx_.clock().now();
    // The span starts now, so any time-of-day tariff bounds are applied from the current moment.
    return ::calc_tariff_sum(tariff, now, now.addSecs(qint64(minutes) * 60), tariff_bounds_of(ctx_.base().dbConnect()));
}

bool GameSessions::load_order(int order_id, order_header_struct& h, QList<order_table_struct>& lines, QString* error)
{
    const QSqlDatabase conn = ctx_.base().dbConnect();
    QSqlQuery q(conn);
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.idout, d.clientid, d.t_certificate_id, d.objectid, d.discountid, d.servicepercent, "
                                  "d.discountpercent, d.discountsum, d.guestcount, d.totalsum, d.servicesum, d.employeeid, "
                                  "d.note, d.changeid, d.printed, d.closed, d.sumfromclient, s.usePositionDiscount, "
                                  "s.useCumulativeDiscount, s.useSumDiscount, s.sumForCumulativeDiscount, s.sumvalue "
                                  "FROM d_order d LEFT JOIN s_discount s ON s.id = d.discountid WHERE d.id = ?"),
                   {order_id}, error))
        return false;
    // A missing order answers false without touching error. close_game uses this to tell a missing
    // order from a failed query.
    if (!q.next())
        return false;
    h = order_header_struct{};
    h.id = order_id;
    h.idout = q.value(0).toString();
    h.client_id = q.value(1).toInt();
    h.t_certificate_id = q.value(2).toInt();
    h.object_id = q.value(3).toInt();
    h.discount_id = q.value(4).toInt();
    // A discount id of -777 marks a local sum discount. Sum discount is then forced on, with
    // discount_sum as its value.
    h.local_sum_discount = h.discount_id == -777;
    h.service_percent = int(q.value(5).toDouble());
    h.discount_percent = int(q.value(6).toDouble());
    h.discount_sum = q.value(7).toDouble();
    h.guest_count = q.value(8).toInt();
    h.total_sum = q.value(9).toDouble();
    h.service_sum = q.value(10).toDouble();
    h.employee_id = q.value(11).toInt();
    h.note = q.value(12).toString();
    h.change_id = q.value(13).toInt();
    h.printed = q.value(14).toInt();
    h.closed = q.value(15).toInt();
    h.sum_from_client = q.value(16).toDouble();
    h.use_position_discount = q.value(17).toInt();
    h.use_Cumulative_Discount = q.value(18).toInt();
    h.use_sum_discount = q.value(19).toInt();
    h.sum_For_Cumulative_Discount = int(q.value(20).toDouble());
    h.sum_value = q.value(21).toDouble();
    if (h.local_sum_discount) {
        h.use_sum_discount = 1;
        h.sum_value = h.discount_sum;
    }
    // The loaded percentages are kept as the old values, and type_price_id_old starts at -1.
    h.old_discount = h.discount_percent;
    h.old_service = h.service_percent;
    h.type_price_id_old = -1;
    q.finish();
    // Only top-level lines (parentid 0) are loaded, in id order.
    if (!sql::exec(q,
                   QStringLiteral("SELECT t.id, t.itemid, t.quantity, t.price, t.servicesum, t.discountsum, t.salesum, "
                                  "t.complex, i.parentid, t.printed FROM t_order t LEFT JOIN s_items i ON i.id = t.itemid "
                                  "WHERE t.orderid = ? AND t.parentid = 0 ORDER BY t.id"),
                   {order_id}, error))
        return false;
    lines.clear();
    while (q.next()) {
        order_table_struct l;
        l.pos_id = q.value(0).toInt();
        l.item_id = q.value(1).toInt();
        l.count = q.value(2).toDouble();
        l.price = q.value(3).toDouble();
        // The line sum is recomputed from count times price, and the saved discount and service
        // sums are turned into percentages of it.
        l.sum = l.count * l.price;
        l.service_sum = q.value(4).toDouble();
        l.discount_sum = q.value(5).toDouble();
        l.sale_sum = q.value(6).toDouble();
        l.complex = q.value(7).toInt();
        l.parentid_g = q.value(8).toInt();
        l.printed = q.value(9).toInt();
        l.discount_percent = saved_percent(l.discount_sum, l.sum);
        l.service_percent = saved_percent(l.service_sum, l.sum);
        // A positive percentage marks the line as carrying a discount or service. Every loaded
        // line gets status 1.
        l.new_discount = l.discount_percent > 0 ? 1 : 0;
        l.new_service = l.service_percent > 0 ? 1 : 0;
        l.status = 1;
        lines.append(l);
    }
    return true;
}

QString GameSessions::line_note(const tariff_charge& charge, int object_id, const QDateTime& start, const QDateTime& end) const
{
    // The object ends the note: two sessions of one order stay two lines on
    // the bill (saved lines with equal notes are shown as one).
    const QString object =
        sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT name FROM s_objects WHERE id = ?"), {object_id}).toString();
    const auto moment = [](const QDateTime& t) {
        return QString::number(t.date().day()) + '.' + QString::number(t.date().month()) + ' '
               + QString::number(t.time().hour()) + ':' + QString::number(t.time().minute());
    };
    // %.2d pads to two digits: 95 minutes prints "01ч. 35м.". The times below are not padded, so
    // 9:05 prints as 9:5.
    return QString::asprintf("%.2dч. %.2dм.", charge.minutes / 60, charge.minutes % 60) + QStringLiteral("\r\n")
           + moment(start) + QStringLiteral(" - ") + moment(end)
           + (object.isEmpty() ? QString() : QStringLiteral("\r\n") + object);
}

bool GameSessions::close_game(const game_session& session, bool use_given, const QDateTime& end, const QDateTime& start,
                              bool time_is_up)
{
    TDM_BASE& base = ctx_.base();
    const QSqlDatabase conn = base.dbConnect();
    QString error;
    const auto failed = [&](const QString& text) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Ошибка в close_game... ") + text);
        ctx_.port().show_message(QStringLiteral("Ошибка закрытия по тарифу... ") + text);
        return false;
    };
    // If the transaction cannot start, the method returns false with no message.
    if (!base.start_transaction())
        return false;
    // Claim the session first: whoever deletes the row bills it. A second
    // workstation (or a later round after a failure) finds nothing to bill.
    QSqlQuery claim(conn);
    if (!sql::exec(claim, QStringLiteral("DELETE FROM t_order_object_tarif_link WHERE id = ?"), {session.id}, &error))
        return failed(error);
    // Zero deleted rows means another round or workstation already closed this session, so it is
    // rolled back quietly.
    if (claim.numRowsAffected() != 1) {
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("close_game: сессия стола %1 уже закрыта").arg(session.object_id));
        return false;
    }
    order_header_struct header;
    QList<order_table_struct> lines;
    // A failed query rolls back the transaction and keeps the session row. A missing order commits
    // the deletion without billing.
    if (!load_order(session.order_id, header, lines, &error)) {
        if (!error.isEmpty())
            return failed(error);
        return end_unbilled(session, QStringLiteral("счета нет"));
    }
    // A paid or printed order is never changed by a close: its guest has the
    // bill (or the receipt) already.
    if (header.closed == 1)
        return end_unbilled(session, QStringLiteral("счет №") + header.idout + QStringLiteral(" оплачен"));
    if (header.printed == 1)
        return end_unbilled(session, QStringLiteral("счет №") + header.idout + QStringLiteral(" распечатан"));
    tariff_struct tariff;
    if (!load_tariff(conn, session.tarif_id, tariff, &error))
        return failed(error);
    // With use_given false the span runs from the session start to now, matching calc_tariff_sum.
    const QDateTime from = use_given ? start : session.dt;
    const QDateTime to = use_given ? end : ctx_.clock().now();
    const tariff_charge charge = ::calc_tariff_sum(tariff, from, to, tariff_bounds_of(conn));

    order_table_struct line;
    QSqlQuery item(conn);
    // The item's name, printer division and parent group are copied only when the tariff's item
    // exists; otherwise they keep their defaults.
    if (!sql::exec(item, QStringLiteral("SELECT name, i_printer, parentid FROM s_items WHERE id = ?"), {tariff.item_id}, &error))
        return failed(error);
    if (item.next()) {
        line.prot_item_name = line.item_name = item.value(0).toString();
        line.division_id = item.value(1).toInt();
        line.parentid_g = item.value(2).toInt();
    }
    item.finish();
    line.pos_id = tariff.item_id;
    line.item_id = tariff.item_id;
    // The count is the billed minutes, the price is the tariff's line price and the sum is the
    // charge total.
    line.count = charge.minutes;
    line.price = charge.line_price;
    line.sum = charge.total;
    line.note = line_note(charge, session.object_id, from, to);
    line.isservice = 1;
    line.tarif_id = session.tarif_id;
    line.object_id = session.object_id;
    lines.append(line);
    // Recalculates the whole order so discounts and service cover the new line, then saves only
    // that last line. A zero result rolls back everything, and the session row comes back.
    work_.recalc_order(header, lines);
    QList<order_table_struct> new_lines{lines.last()};
    if (work_.update_to_base(header, new_lines, false, true) == 0)
        return failed(QStringLiteral("строка тарифа не добавлена"));
    // The time-is-up flag is written in the same transaction, so it exists only when the tariff
    // line was saved.
    if (time_is_up
        && !sql::exec(conn, QStringLiteral("INSERT INTO t_order_object_tarif_link_finished (orderid, objectid) VALUES (?, ?)"),
                      {session.order_id, session.object_id}, &error))
        return failed(error);
    if (!base.commit_transaction())
        return failed(QStringLiteral("COMMIT"));
    // Power goes off only after the commit.
    relay_.switch_channel(sql::scalar(conn, QStringLiteral("SELECT pos_port FROM s_objects WHERE id = ?"), {session.object_id}).toInt(),
                          false);
    return true;
}

bool GameSessions::end_unbilled(const game_session& session, const QString& reason)
{
    TDM_BASE& base = ctx_.base();
    // Commits the deleted session row, so the session ends with no line on the order.
    if (!base.commit_transaction()) { // the claimed row goes: nothing is left to bill
        base.rollback_transaction();
        ctx_.diag(QStringLiteral("Ошибка в close_game... COMMIT"));
        return false;
    }
    ctx_.diag(QStringLiteral("Сессия стола %1 (счет id %2) закрыта без строки тарифа: ").arg(session.object_id).arg(session.order_id)
              + reason);
    relay_.switch_channel(
        sql::scalar(base.dbConnect(), QStringLiteral("SELECT pos_port FROM s_objects WHERE id = ?"), {session.object_id}).toInt(),
        false);
    // Returns false even though the session is gone. auto_close_due does not count it, and
    // close_now and close_planned do not open the sales screen.
    return false;
}

int GameSessions::auto_close_due()
{
    const QDateTime now = ctx_.clock().now();
    int closed = 0;
    for (const game_session& s : all_sessions()) {
        // Due as soon as the planned end has passed, to the second: waiting for
        // a whole extra minute left the tile at "0 left" for up to a minute.
        if (!s.planned() || s.dt_stop > now)
            continue;
        ctx_.port().show_message(QStringLiteral("Фактически прошедшее время больше заданного!"), MessageOptions::closing_after(4000));
        // Bills up to dt_stop rather than now, so a late round does not charge for extra time.
        if (close_game(s, true, s.dt_stop, s.dt))
            ++closed;
    }
    return closed;
}

int GameSessions::next_auto_close_ms(int round_ms)
{
    const QDateTime now = ctx_.clock().now();
    qint64 wait = round_ms;
    for (const game_session& s : all_sessions())
        if (s.planned())
            wait = std::min(wait, now.msecsTo(s.dt_stop) + 500); // half a second past the end
    // Example: with a 30000 ms round and a session ending in 12 s, the wait is 12500. A session
    // already past due gives a negative value, which is raised to the 1000 ms floor.
    return int(std::max<qint64>(wait, 1000));
}

QList<game_order_row> GameSessions::show_games(bool game_mode, int object_id, const QString& search)
{
    QList<game_order_row> rows;
    QString statement = QStringLiteral("SELECT %1, d.id, d.note, c.name, d.idout, IFNULL(d.printed, 0), IFNULL(d.closed, 0), "
                                       "d.sumfromclient, o.name, %2 FROM d_order d %3 "
                                       "LEFT JOIN s_objects o ON o.id = %1 LEFT JOIN s_clients c ON c.id = d.clientid "
                                       "WHERE d.changeid = ? AND d.employeeid = ? AND IFNULL(d.closed, 0) <> 1");
    // Game mode joins the session links and counts finished flags. The other mode joins design
    // links and reports 0 finished.
    if (game_mode)
        statement = statement.arg(QStringLiteral("IFNULL(s.object_id, d.objectid)"),
                                  QStringLiteral("(SELECT COUNT(*) FROM t_order_object_tarif_link_finished f WHERE f.orderid = d.id)"),
                                  QStringLiteral("LEFT JOIN t_order_object_tarif_link s ON s.order_id = d.id"));
    else
        statement = statement.arg(QStringLiteral("IFNULL(l.objectid, d.objectid)"), QStringLiteral("0"),
                                  QStringLiteral("LEFT JOIN t_object_design_link l ON l.orderid = d.id"));
    // Rows are limited to the current shift and the running employee, and closed orders are
    // excluded.
    QVariantList values{ctx_.base().get_change_id(), ctx_.run().employee_id};
    if (game_mode && object_id > 0) {
        statement += QStringLiteral(" AND (s.object_id = ? OR d.objectid = ?)");
        values << object_id << object_id;
    }
    if (!search.trimmed().isEmpty()) {
        statement += QStringLiteral(" AND d.idout = ?");
        // The search is matched as the order number through toInt, so non-numeric text searches
        // for 0.
        values << search.trimmed().toInt();
    }
    statement += QStringLiteral(" ORDER BY d.idout DESC, d.id");
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    if (!sql::exec(q, statement, values, &error)) {
        ctx_.diag(QStringLiteral("Ошибка в show_games. ") + error);
        return rows;
    }
    // The joins can repeat an order, for example when it has several link rows. Only the first row
    // of each order is kept.
    QSet<int> seen;
    while (q.next()) {
        game_order_row r;
        r.order_id = q.value(1).toInt();
        if (seen.contains(r.order_id))
            continue; // one row per order
        seen.insert(r.order_id);
        r.object_id = q.value(0).toInt();
        r.note = q.value(2).toString();
        r.client_name = q.value(3).toString();
        r.idout = q.value(4).toString();
        r.printed = q.value(5).toInt();
        r.closed = q.value(6).toInt();
        r.sum_from_client = q.value(7).toDouble();
        r.object_name = q.value(8).toString();
        r.finished = q.value(9).toInt() > 0 ? 1 : 0;
        // Status is chosen in this order: closed, then unprinted with money from the client
        // (prepayment), then unprinted, then printed.
        r.status = r.closed == 1 ? QStringLiteral("Оплачен")
                   : r.printed == 0 && r.sum_from_client > 0 ? QStringLiteral("Предоплата")
                   : r.printed == 0                           ? QStringLiteral("Открыт")
                                                              : QStringLiteral("Распечатан");
        rows.append(r);
    }
    return rows;
}

QList<finished_notice> GameSessions::finished_notices()
{
    QList<finished_notice> list;
    QSqlQuery q(ctx_.base().dbConnect());
    // Only flags of unprinted orders are returned, in the order they were written. Flags of
    // printed orders stay in the table.
    if (!sql::exec(q, QStringLiteral("SELECT f.orderid, f.objectid, d.idout, d.note, o.name, c.name "
                                     "FROM t_order_object_tarif_link_finished f JOIN d_order d ON d.id = f.orderid "
                                     "LEFT JOIN s_objects o ON o.id = f.objectid LEFT JOIN s_clients c ON c.id = d.clientid "
                                     "WHERE IFNULL(d.printed, 0) = 0 ORDER BY f.id")))
        return list;
    while (q.next())
        list.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toString()});
    return list;
}

bool GameSessions::delete_session_end_flag(int order_id, int object_id)
{
    QString error;
    // Removes the flag of one object on an order. clear_time_billing_end removes every flag of the
    // order.
    if (sql::exec(ctx_.base().dbConnect(),
                  QStringLiteral("DELETE FROM t_order_object_tarif_link_finished WHERE orderid = ? AND objectid = ?"),
                  {order_id, object_id}, &error))
        return true;
    ctx_.diag(QStringLiteral("Ошибка в запросе удаления флага об окончании сессии... ") + error);
    ctx_.port().show_message(QStringLiteral("Ошибка при удалении флага об окончании сесии тарифа... ") + error);
    return false;
}

void GameSessions::clear_time_billing_end(int order_id)
{
    ::clear_time_billing_end(ctx_, order_id);
}

bool game_running_on(AppContext& ctx, int object_id)
{
    // Counts the link rows for the object; any count above zero means a session is running.
    return sql::scalar(ctx.base().dbConnect(), QStringLiteral("SELECT COUNT(*) FROM t_order_object_tarif_link WHERE object_id = ?"),
                       {object_id})
               .toInt()
           > 0;
}

bool game_running_for_order(AppContext& ctx, int order_id)
{
    // Counts the link rows for the order, so one order can have sessions on several objects.
    return sql::scalar(ctx.base().dbConnect(), QStringLiteral("SELECT COUNT(*) FROM t_order_object_tarif_link WHERE order_id = ?"),
                       {order_id})
               .toInt()
           > 0;
}

void clear_time_billing_end(AppContext& ctx, int order_id)
{
    QString error;
    // A failure is only logged, and the caller is not told.
    if (!sql::exec(ctx.base().dbConnect(), QStringLiteral("DELETE FROM t_order_object_tarif_link_finished WHERE orderid = ?"),
                   {order_id}, &error))
        ctx.diag(QStringLiteral("Ошибка в запросе удаления флага об окончании сессии... ") + error);
}
