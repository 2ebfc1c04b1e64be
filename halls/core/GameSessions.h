#pragma once

#include "TariffEngine.h"
#include "order_structs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class AppContext;
class PowerRelay;
class TDM_WORK_BASE;

// A running time-billed session (t_order_object_tarif_link).
struct game_session
{
    int id = 0;
    int object_id = 0;
    int order_id = 0;
    QDateTime dt;      // start
    QDateTime dt_stop; // planned end; invalid for an open-ended session
    int tarif_id = 0;
    bool planned() const { return dt_stop.isValid(); }
};

// One "Время вышло!" notice: a closed session whose order is not printed yet.
struct finished_notice
{
    int order_id = 0;
    int object_id = 0;
    QString idout, note, object_name, client_name;
    QString text() const;
};

// One row of the session orders list.
struct game_order_row
{
    int object_id = 0;
    int order_id = 0;
    QString idout, note, client_name, object_name;
    int printed = 0, closed = 0;
    double sum_from_client = 0;
    QString status; // "Оплачен", "Предоплата", "Открыт", "Распечатан"
    int finished = 0; // 1 when its time is up
};

// The relay of the workstation, switched by object channel. Used only when
// the workstation's use_posua is 1; every failure is logged and shown and
// never stops the billing.
class RelaySwitch
{
public:
    RelaySwitch(AppContext& ctx, PowerRelay* relay);
    bool enabled() const;
    void switch_channel(int channel, bool on);
    // The watchdog: every running session's channel is switched back on
    // when it reads off (only with a "COM" port setting).
    void check_posua_on_connect(const QList<game_session>& sessions);

private:
    bool open();
    int channel_of(int object_id);
    AppContext& ctx_;
    PowerRelay* relay_;
    bool opened_ = false;
};

// Sessions, their charge and their close, without widgets. UI thread, main
// connection.
class GameSessions
{
public:
    GameSessions(AppContext& ctx, TDM_WORK_BASE& work, RelaySwitch& relay);

    std::optional<game_session> session_of(int object_id);
    QList<game_session> all_sessions();
    // The object's tariffs in force now, by dtstart.
    QList<tariff_struct> object_tariffs(int object_id);

    // "Укажите продолжительность сессии!" when a timed session has no length.
    static QString check_duration(bool timed, int hours, int minutes);
    // False (with the message shown) when the object has a session already.
    bool can_start(int object_id);
    // Writes the session from now (planned end now + minutes when given) and
    // switches the relay on. False when the object has a session already.
    bool start_session(int object_id, int order_id, std::optional<int> minutes, int tarif_id);
    // Moves the planned end of the order's session on the object.
    bool extend(int object_id, int order_id, int minutes);

    // The charge of the object's session: from `start` to `end` when
    // use_given, else from the session's start to now (0 without a session).
    tariff_charge calc_tariff_sum(int object_id, const QDateTime& start, const QDateTime& end, bool use_given);
    // The charge of `minutes` from now at the object's session tariff (the duration preview).
    tariff_charge preview_charge(int object_id, int tarif_id, int minutes);

    // Closes a session and bills it: in one transaction the session row is
    // claimed (it must still exist: another workstation or an earlier round
    // may have closed it), the tariff line is added to the order and the
    // finished flag written. Then the relay goes off. True when this call
    // billed the session. A session whose order is gone, paid or printed
    // ends without a line (logged).
    // `time_is_up` writes the finished flag that brings the time-is-up notice:
    // a session closed by hand is not announced to the one who closed it.
    bool close_game(const game_session& session, bool use_given, const QDateTime& end, const QDateTime& start,
                    bool time_is_up = true);
    // Closes every planned session whose end has passed at its planned end;
    // the number closed.
    int auto_close_due();
    // Milliseconds to the next automatic round: the usual `round_ms`, or less
    // when a planned end comes sooner, so that a session closes within a
    // second of its end.
    int next_auto_close_ms(int round_ms);

    // The relay watchdog's round over the running sessions.
    void check_relays() { relay_.check_posua_on_connect(all_sessions()); }

    // The logged-in employee's unpaid orders of the shift (show_games): in
    // time billing with their session's object, narrowed to `object_id`
    // when one is selected; in the waiter's hall with their tables. A
    // search text keeps the order of that number only.
    QList<game_order_row> show_games(bool game_mode, int object_id, const QString& search);

    QList<finished_notice> finished_notices();
    bool delete_session_end_flag(int order_id, int object_id);
    // The order's pre-bill was printed: its time-is-up notices end.
    void clear_time_billing_end(int order_id);

private:
    bool load_order(int order_id, order_header_struct& header, QList<order_table_struct>& lines, QString* error);
    // Inside close_game's transaction, the session row claimed: ends the
    // session without a line (its order is gone, paid or printed), logged.
    bool end_unbilled(const game_session& session, const QString& reason);
    QString line_note(const tariff_charge& charge, int object_id, const QDateTime& start, const QDateTime& end) const;

    AppContext& ctx_;
    TDM_WORK_BASE& work_;
    RelaySwitch& relay_;
};

// Whether a session runs on the object (the pre-bill waits for its close).
bool game_running_on(AppContext& ctx, int object_id);
// Whether a session runs for the order, on any object (its pre-bill and its
// payment wait for the close).
bool game_running_for_order(AppContext& ctx, int order_id);
// The order's pre-bill was printed: its time-is-up notices end.
void clear_time_billing_end(AppContext& ctx, int order_id);
