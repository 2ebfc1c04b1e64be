#pragma once

#include <QSqlDatabase>
#include <QString>

class AppContext;

// The records of what happens at the workstation: the audit trail of
// sensitive order actions (z_strange_actions), the journal of user actions
// (z_logs in the log database), messages for the manager (z_manage_msg) and
// bug reports (bugs). None of them ever interrupts its caller: a failure
// becomes a diagnostic line.
class Journals
{
public:
    explicit Journals(AppContext& ctx);

    // Actions other than 1 are recorded only on orders that already carry an
    // action-1 (unlock) entry; action 11 is always recorded.
    void audit_action(int action, int order_id, int item_id, double order_value);
    void audit_action(int action, int order_id, int item_id, double order_value, const QSqlDatabase& db);
    static QString audit_description(int action);

    // Writes the journal through the log connection of the UI thread, or the
    // given log connection of a worker thread.
    void journal(const QString& text, int type);
    void journal(const QString& text, int type, const QSqlDatabase& log_db);

    void addNewManageMsg(const QString& text);
    void add_bug(const QString& description, int category);

private:
    AppContext& ctx_;
};

// Puts `escape_char` before every control character (codes 1-31), double
// quote and single quote that is not already preceded by a backslash.
QString escape_text(const QString& text, const QString& escape_char = QStringLiteral("\\"));
