#pragma once

#include <QSqlDatabase>
#include <QString>

class AppContext;

// The workplace's offline credentials (t_workplace) and the online marks of
// the workplace and the logged-in employee.
class WorkplaceSessions
{
public:
    explicit WorkplaceSessions(AppContext& ctx);

    // Stores the credentials of a successful back-office login; the password
    // is sealed with the workstation user's key, never kept in clear.
    void save_offline_pass(const QSqlDatabase& db, const QString& login, const QString& smartpay_token, int use_webkassa,
                           int typeinoutid, int bankid, int cashid, const QString& password);

    // Logs the workplace in locally when the back office cannot be reached;
    // result_text is "ok" on success, else the text to show.
    bool offline_auth(const QString& login, const QString& password, QString& result_text);
    // The same on `db`, the calling thread's connection (a synchronisation thread's).
    bool offline_auth(const QSqlDatabase& db, const QString& login, const QString& password, QString& result_text);

    void update_workplace_session(int flag);
    void create_workplace_session() { update_workplace_session(1); }
    void kill_workplace_session() { update_workplace_session(0); }

    // MySQL only: several workstations share the employee rows.
    void update_employee_session(int flag);
    void create_employee_session() { update_employee_session(1); }
    void kill_employee_session() { update_employee_session(0); }

private:
    QString open_password(const QString& stored);
    AppContext& ctx_;
};
