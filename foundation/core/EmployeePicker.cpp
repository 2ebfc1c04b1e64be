/*
 * Builds the employee list for the picker from the database, filtered by this workplace and
 * optionally by interface values. It then hands the list to the user port to choose from.
 */
#include "EmployeePicker.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>

QList<EmployeeChoice> employee_choices(AppContext& ctx, const QList<int>& with_interfaces)
{
    // Id 0 stays first even when the query fails, so the picker can always offer working without
    // an employee.
    QList<EmployeeChoice> choices{{0, QStringLiteral("БЕЗ СОТРУДНИКА")}};
    QString statement = QStringLiteral(
        "SELECT se.id, se.name FROM s_employee se "
        "JOIN t_employee_workplace tew ON tew.employeeid = se.id AND tew.wpid = ? ");
    QVariantList values{ctx.run().wpid.get()};
    if (!with_interfaces.isEmpty()) {
        // One placeholder per interface value: {3, 5} gives "IN (?,?)", and the values follow wpid
        // in the same order as the placeholders.
        statement += QStringLiteral("JOIN t_employee_interface tei ON tei.employeeid = se.id "
                                    "JOIN s_interfaces si ON si.id = tei.rollid AND si.value IN (")
            + QStringList(with_interfaces.size(), QStringLiteral("?")).join(',') + QStringLiteral(") ");
        for (int value : with_interfaces)
            values << value;
    }
    // GROUP BY keeps an employee who holds several of the given interfaces from appearing twice.
    statement += QStringLiteral("WHERE se.isuser = 1 AND se.mark_deleted = 0 GROUP BY se.id, se.name ORDER BY se.name");
    QSqlQuery q(ctx.base().dbConnect());
    QString error;
    if (!sql::exec(q, statement, values, &error)) {
        ctx.diag(QStringLiteral("Ошибка при выборе сотрудников ") + error);
        return choices;
    }
    while (q.next())
        choices.append({q.value(0).toInt(), q.value(1).toString()});
    return choices;
}

std::optional<EmployeeChoice> select_employee(AppContext& ctx, const QList<int>& with_interfaces)
{
    return ctx.port().select_employee(employee_choices(ctx, with_interfaces));
}
