/*
 * Keeps the workplace's offline login in t_workplace and marks the workplace and the logged-in
 * employee as online or offline. save_offline_pass seals the password through the context's secret
 * store and writes one row per workplace id: it updates the row if one exists and inserts one
 * otherwise. offline_auth later reads the rows by login, opens each sealed password with
 * open_password and compares them here. A successful offline_auth sets the run's wpid, and
 * update_workplace_session then uses that id to stamp the row. Methods either take the caller's
 * connection or use the base's main connection.
 */
#include "WorkplaceSessions.h"

#include <QCoreApplication>
#include <QThread>

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>

WorkplaceSessions::WorkplaceSessions(AppContext& ctx) : ctx_(ctx) {}

// Values that are not sealed are returned as read. A sealed value that fails to open yields an
// empty string.
QString WorkplaceSessions::open_password(const QString& stored)
{
    if (!SecretBox::is_sealed(stored))
        return stored; // written in clear by an older installation; sealed at the next save
    bool ok = false;
    const QString plain = ctx_.secrets().open(stored, &ok);
    return ok ? plain : QString();
}

void WorkplaceSessions::save_offline_pass(const QSqlDatabase& db, const QString& login, const QString& smartpay_token,
                                          int use_webkassa, int typeinoutid, int bankid, int cashid,
                                          const QString& password)
{
    // The row is keyed by whatever wpid the run holds at call time.
    const int wpid = ctx_.run().wpid.get();
    const QString sealed = ctx_.secrets().seal(password);
    // An empty sealed value means sealing failed. Nothing is written, so the table never receives
    // this password unsealed.
    if (sealed.isEmpty()) {
        ctx_.diag(QStringLiteral("Не удалось защитить пароль рабочего места: пароль для локального входа не сохранен"));
        return;
    }
    // The table is made only when it is missing. If making it fails, the save is given up without
    // a diagnostic line.
    if (!sql::table_exists(db, QStringLiteral("t_workplace")) && !ctx_.base().check_workplace_table(db))
        return;
    QString error;
    // An invalid result means no row was found for this workplace id, which selects the insert
    // branch.
    const QVariant found = sql::scalar(db, QStringLiteral("SELECT id FROM t_workplace WHERE workplaceid = ?"), {wpid});
    bool ok = false;
    if (found.isValid()) {
        // Only the MySQL update writes use_webkassa. The other engine's update and the insert
        // leave that column out.
        const bool mysql = sql::engine(db) == QLatin1String("mysql");
        ok = mysql ? sql::exec(db,
                               QStringLiteral("UPDATE t_workplace SET login = ?, password = ?, cashid = ?, bankid = ?, "
                                              "typeinoutid = ?, use_webkassa = ?, smartpay_token = ? WHERE workplaceid = ?"),
                               {login, sealed, cashid, bankid, typeinoutid, use_webkassa, smartpay_token, wpid}, &error)
                   : sql::exec(db,
                               QStringLiteral("UPDATE t_workplace SET login = ?, password = ?, cashid = ?, bankid = ?, "
                                              "typeinoutid = ?, smartpay_token = ? WHERE workplaceid = ?"),
                               {login, sealed, cashid, bankid, typeinoutid, smartpay_token, wpid}, &error);
    } else {
        ok = sql::exec(db,
                       QStringLiteral("INSERT INTO t_workplace (workplaceid, login, password, cashid, bankid, smartpay_token, "
                                      "typeinoutid) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {wpid, login, sealed, cashid, bankid, smartpay_token, typeinoutid}, &error);
    }
    if (!ok) {
        ctx_.diag(QStringLiteral("Ошибка при сохранении данных рабочего места ") + error);
        return;
    }
    // The settings store gets the workplace id only after the row is written, so a failed save
    // leaves the stored workplace unchanged.
    ctx_.settings().write(QStringLiteral("workplace"), QString::number(wpid));
}

// Runs on the base's main connection, so it belongs to the user-interface thread.
bool WorkplaceSessions::offline_auth(const QString& login, const QString& password, QString& result_text)
{
    return offline_auth(ctx_.base().dbConnect(), login, password, result_text);
}

bool WorkplaceSessions::offline_auth(const QSqlDatabase& db, const QString& login, const QString& password,
                                     QString& result_text)
{
    // A failure text by default; it is replaced only on success or by the more specific failure
    // texts below.
    result_text = QStringLiteral("Локальная авторизация провалилась!");
    QSqlQuery q(db);
    QString error;
    // LOWER on both sides makes the login lookup ignore case, so several rows may come back.
    if (!sql::exec(q, QStringLiteral("SELECT workplaceid, login, password FROM t_workplace WHERE LOWER(login) = LOWER(?)"),
                   {login}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при выборе данных для локальной авторизации...") + error);
        result_text = QStringLiteral("Для первого запуска программы необходимо подключение к интернету!");
        return false;
    }
    // Sealed passwords cannot be compared by the engine: rows are matched
    // here, ignoring letter case as the database's comparison would.
    int wpid = 0;
    QString row_login, row_password;
    bool matched = false;
    // Every row whose password matches ignoring case overwrites the kept values, and a row exact
    // in both login and password stops the scan. Example: rows ("Anna","Pw") then ("anna","pw")
    // with typed "anna"/"pw": the first row is kept loosely, then the second matches exactly and
    // wins.
    while (q.next()) {
        const QString stored = open_password(q.value(2).toString());
        if (stored.compare(password, Qt::CaseInsensitive) == 0) {
            wpid = q.value(0).toInt();
            row_login = q.value(1).toString();
            row_password = stored;
            matched = true;
            if (row_login == login && row_password == password)
                break;
        }
    }
    // No password matched even ignoring case, so this is treated like a workplace that has no
    // offline credentials yet.
    if (!matched) {
        result_text = QStringLiteral("Для первого запуска программы необходимо подключение к интернету!");
        return false;
    }
    // A match that differs only in letter case is rejected with the wrong-credentials text.
    if (row_login != login || row_password != password) {
        result_text = QStringLiteral("Неверный логин или пароль!");
        return false;
    }
    // Later session stamps (update_workplace_session) use this wpid.
    ctx_.run().wpid = wpid;
    result_text = QStringLiteral("ok");
    // The names belong to the screens: only their thread writes them.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The names come from the workstation settings store, not from the matched row.
        ctx_.workplace().point_name = ctx_.settings().read(QStringLiteral("AP_NAME"));
        ctx_.workplace().workplace_name = ctx_.settings().read(QStringLiteral("WP_NAME"));
    }
    ctx_.diag(QStringLiteral("Авторизован... в offline_auth"));
    return true;
}

// Stamps the run's current workplace row with the flag and the context clock's seconds since
// epoch. A failure is neither checked nor logged.
void WorkplaceSessions::update_workplace_session(int flag)
{
    sql::exec(ctx_.base().dbConnect(),
              QStringLiteral("UPDATE t_workplace SET isonline = ?, lastaction = ? WHERE workplaceid = ?"),
              {flag, ctx_.clock().now().toSecsSinceEpoch(), ctx_.run().wpid.get()});
}

void WorkplaceSessions::update_employee_session(int flag)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    // Other engines return without touching the employee rows. On MySQL a failed update is both
    // logged and shown to the person through the port.
    if (sql::engine(db) != QLatin1String("mysql"))
        return;
    QString error;
    if (!sql::exec(db, QStringLiteral("UPDATE s_employee SET isonline = ?, lastaction = UNIX_TIMESTAMP(NOW()) WHERE id = ?"),
                   {flag, ctx_.run().employee_id}, &error)) {
        ctx_.diag(QStringLiteral(" Создание сессии пользователя") + error);
        ctx_.port().show_message(QStringLiteral("Создание сессии пользователя ") + error);
    }
}
