#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class AppContext;

// What happened when a workstation asked for a new shift.
enum class ShiftInsert
{
    Inserted,    // a new open shift was written
    AlreadyOpen, // the point's newest shift is open: nothing written
    Retry,       // the newest shift is in the retry state (closed = -1)
    Failed,      // a database error; `error` says which
};

// Writes an open shift for the point `idap` unless its newest shift is open
// already. The check and the insert are one step for every workstation of
// the point: a write transaction on SQLite, a named server lock on MySQL, so
// two workstations opening at the same moment leave one open shift. Any
// thread, on its own connection.
ShiftInsert insert_open_shift(const QSqlDatabase& db, int employee_id, int idap, int wpid, QString* error);

// The shift record of this point (d_changes) and its two transitions. The
// shift is looked up by point, not by workstation: every workstation of the
// point shares it. Values are read fresh on every call. UI thread, main
// connection; messages go through the UI port.
class ShiftBook
{
public:
    explicit ShiftBook(AppContext& ctx);

    // 0 open, 1 closed or no shift at all, -1 retry.
    int change_status();
    int change_id();
    // The desk header's "ОТ: ... ДО: ..." text; "--.--.--" without a shift.
    QString period_text();

    // Opens a new shift when the status is 1, with its journal line and
    // manager message. True only when a shift was opened here.
    bool open_change();

    // Whether the current shift has an unpaid order.
    bool check_open_order();
    // The numbers (idout) of the current shift's orders without an employee.
    QStringList orders_without_employee(bool* ok = nullptr);
    // The guards that must hold before anything irreversible (the fiscal Z
    // report) is done: no unpaid order, no order without an employee. Shows
    // the refusal and answers false when one fails.
    bool can_close();

    // Closes the current shift when it is open, has no unpaid order and no
    // order lacks an employee, read again under the shift's lock together
    // with the close: journal, manager message, the hall map's links of this
    // point's tables cleared. True only when the shift was closed here.
    bool close_change();

    // The current shift's note; nothing when there is no shift or on error.
    std::optional<QString> note();
    bool save_note(const QString& text);

private:
    QStringList orders_without_employee(int shift, bool* ok);
    void show_unpaid_refusal();
    void show_without_employee_refusal(const QStringList& numbers);

    AppContext& ctx_;
};
