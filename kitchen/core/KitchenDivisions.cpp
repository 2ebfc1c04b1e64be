/*
 * Stores and reads, in the workstation settings, which kitchen divisions this screen shows, with
 * one value per division under the name key() builds. showDivisions lists every division from
 * s_subdivision with its stored flag, and chosen() keeps only the flagged ids.
 */
#include "KitchenDivisions.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "WorkstationSettings.h"
#include "sql_util.h"

#include <QSqlQuery>

KitchenDivisions::KitchenDivisions(AppContext& ctx) : ctx_(ctx) {}

bool KitchenDivisions::personal() const
{
    return ctx_.base().get_option(QStringLiteral("personalDivs"), QStringLiteral("0")).trimmed() == QLatin1String("1");
}

QString KitchenDivisions::key(int division_id) const
{
    QString name = QStringLiteral("cook_division_") + QString::number(division_id);
    // With personalDivs the employee id is appended, e.g. division 4 and employee 17 give
    // cook_division_4_17.
    if (personal())
        name += QLatin1Char('_') + QString::number(ctx_.run().employee_id);
    return name;
}

bool KitchenDivisions::showDivisions(QList<KitchenDivisionChoice>& out, QString* error) const
{
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q, QStringLiteral("SELECT id, name FROM s_subdivision ORDER BY name, id"), {}, error))
        return false;
    out.clear();
    while (q.next()) {
        KitchenDivisionChoice d;
        d.id = q.value(0).toInt();
        d.name = q.value(1).toString();
        const QString value = ctx_.settings().read(key(d.id), QStringLiteral("0")).trimmed();
        // A missing value reads as "0" and counts as not chosen; any other non-empty value, such
        // as the stored id, counts as chosen.
        d.chosen = !value.isEmpty() && value != QLatin1String("0");
        out.append(d);
    }
    return true;
}

QList<int> KitchenDivisions::chosen() const
{
    QList<KitchenDivisionChoice> all;
    QList<int> ids;
    // A failed read gives an empty list, which line_conditions treats as no division filter.
    if (!showDivisions(all))
        return ids;
    for (const KitchenDivisionChoice& d : std::as_const(all))
        if (d.chosen)
            ids.append(d.id);
    return ids;
}

bool KitchenDivisions::choose(int division_id, bool chosen)
{
    return ctx_.settings().write(key(division_id), chosen ? QString::number(division_id) : QStringLiteral("0"));
}
