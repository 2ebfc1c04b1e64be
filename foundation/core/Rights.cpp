/*
 * Guards sensitive operations with two lookups in the main database. One is a point password in a
 * column of s_automated_point for the current point; the other is an employee's numeric right in a
 * column of t_employee_front_rights. check_front_right decides by the right and falls back to the
 * point password only when the employee has no rights row. check_point_password lets holders of
 * can_discount or can_service skip the discount and service-percent passwords. Both lookups splice
 * the column name into the statement, so each name is first checked against the table's real
 * columns.
 */
#include "Rights.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "employee_codes.h"
#include "sql_util.h"

#include <QSqlRecord>

namespace {

// Operations that may not run while their password is unset, with the refusal text.
struct Mandatory
{
    const char* column;
    const char* refusal;
};

// Only these password columns refuse while unset, showing the text in the help layout; any other
// unset password lets the operation through.
const Mandatory kMandatory[] = {
    {"pwdorderunlock", "Для разблокировки счета необходимо установить пароль!"},
    {"pwdrefuse", "Для отказа позиции в счете необходимо установить пароль!"},
    {"pwdDiscount", "Для скидки необходимо установить пароль!"},
    {"pwdreturn", "Для возврата необходимо установить пароль!"},
    {"pwdReportRemains", "Для просмотра отчета об \"остатках\", необходимо установить пароль!"},
    {"pwdReportMaterial", "Для просмотра отчета \"материальная ведомость\", необходимо установить пароль!"},
};

const char* const kWhereToSet =
    "Пароль устанавливается в бэк-офисе: Настройки - Торговые точки - вкладка \"Пароли\".";

// Only a real column of the table may become part of a statement.
bool is_column_of(const QSqlDatabase& db, const QString& table, const QString& column)
{
    // db.record(table) lists the table's columns, and indexOf returns -1 for a name not among
    // them. A column that is unknown or not an identifier is rejected before it reaches SQL.
    return sql::is_identifier(column) && db.record(table).indexOf(column) >= 0;
}

} // namespace

Rights::Rights(AppContext& ctx) : ctx_(ctx) {}

bool Rights::check_point_password(const QString& password_column, const QString& title)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    if (!is_column_of(db, QStringLiteral("s_automated_point"), password_column)) {
        ctx_.diag(QStringLiteral("check_point_password: нет колонки ") + password_column);
        return false;
    }
    const QString stored = sql::scalar(db,
                                       QStringLiteral("SELECT ") + password_column
                                           + QStringLiteral(" FROM s_automated_point WHERE id = ?"),
                                       {ctx_.run().idap.get()})
                               .toString();
    // Both an empty value and the literal text "Null" count as no password set.
    const bool is_set = !stored.isEmpty() && stored != QLatin1String("Null");
    if (!is_set) {
        for (const Mandatory& m : kMandatory)
            if (password_column == QLatin1String(m.column)) {
                MessageOptions help;
                help.mode = QStringLiteral("HELP");
                // The message layout turns the "\n\r" break into one line break, and the HELP mode
                // adds the support lines under the text.
                ctx_.port().show_message(QString::fromUtf8(m.refusal) + QStringLiteral("\n\r") + QString::fromUtf8(kWhereToSet),
                                         help);
                return false;
            }
        return true;
    }
    const int employee = ctx_.run().employee_id;
    // The right must hold exactly 1 to skip the password; other password columns always ask.
    if ((password_column == QLatin1String("pwdDiscount") && has_access(employee, QStringLiteral("can_discount")))
        || (password_column == QLatin1String("pwdservicepercent") && has_access(employee, QStringLiteral("can_service"))))
        return true;

    InputRequest request;
    request.caption = QStringLiteral("Введите пароль для ") + title;
    request.is_password = true;
    const std::optional<QString> typed = ctx_.port().input_value(request);
    // A cancelled input refuses without a message.
    if (!typed)
        return false;
    // The typed text is derived with the installation's salt and compared with the stored value in
    // lower case.
    return derive_point_password(*typed, ctx_.installation().code_salt_a) == stored.toLower();
}

std::optional<int> Rights::right_value(int employee_id, const QString& right_column)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    if (!is_column_of(db, QStringLiteral("t_employee_front_rights"), right_column)) {
        ctx_.diag(QStringLiteral("Нет такого права: ") + right_column);
        return 0; // an unknown right is never granted
    }
    const QVariant v = sql::scalar(db,
                                   QStringLiteral("SELECT ") + right_column
                                       + QStringLiteral(" FROM t_employee_front_rights WHERE empid = ?"),
                                   {employee_id});
    // An invalid result is reported as no row, which callers treat as a fallback rather than as a
    // refusal.
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

bool Rights::check_front_right(const QString& right_column, const QString& password_column, const QString& title,
                               const QString& password_refusal)
{
    const std::optional<int> value = right_value(ctx_.run().employee_id, right_column);
    // A rights row decides alone: 0 or below refuses with "no rights", and any positive value
    // allows. So a value of 2 passes here, though has_access would deny it.
    if (value) {
        if (*value <= 0) {
            ctx_.port().show_message(QStringLiteral("Нет прав!"));
            return false;
        }
        return true;
    }
    // Without a row, the password is asked only when both the column and the title are given;
    // otherwise the operation is allowed.
    if (!password_column.isEmpty() && !title.isEmpty()) {
        const bool allowed = check_point_password(password_column, title);
        if (!allowed && !password_refusal.isEmpty())
            ctx_.port().show_message(password_refusal);
        return allowed;
    }
    return true;
}

bool Rights::has_access(int employee_id, const QString& right_column)
{
    const std::optional<int> value = right_value(employee_id, right_column);
    // Both a missing row and an unknown column refuse here.
    return value && *value == 1;
}
