/*
 * Computes each master's earnings for one shift in three reads. Personal percents from
 * t_employee_item_service go into a hash. The shift's masters (joined from its orders, deleted
 * ones excluded, optionally one employee) become the result list, with an id-to-index map. Then
 * every top-level order line of the shift adds to its master's service or goods totals and pay.
 * Service pay is charged on the sale sum less the goods sub-lines of that service, goods pay on
 * the full sale sum. A failed read returns nothing, with the error from sql::exec.
 */
#include "SalonPay.h"

#include "sql_util.h"

#include <QHash>
#include <QSqlQuery>

std::optional<QList<SalonMasterPay>> salon_pay(const QSqlDatabase& db, int shift, int only_employee, QString* error)
{
    // Personal percents: (employee, item or group) -> percent.
    QHash<std::pair<int, int>, double> personal;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!sql::exec(q, QStringLiteral("SELECT empid, itemid, percent FROM t_employee_item_service"), {}, error))
        return std::nullopt;
    while (q.next())
        personal.insert({q.value(0).toInt(), q.value(1).toInt()}, q.value(2).toDouble());

    QList<SalonMasterPay> masters;
    // Employee id to index in masters, so each line finds its master without a search.
    QHash<int, int> master_index;
    QString masters_sql = QStringLiteral("SELECT DISTINCT e.id, e.name, e.e_itemservicepercent, e.e_itempercent, e.e_servicepercent "
                                         "FROM d_order d JOIN s_employee e ON e.id = d.employeeid "
                                         "WHERE d.changeid = ? AND e.mark_deleted = 0");
    QVariantList values{shift};
    // Zero or negative keeps every master of the shift.
    if (only_employee > 0) {
        masters_sql += QStringLiteral(" AND e.id = ?");
        values.append(only_employee);
    }
    if (!sql::exec(q, masters_sql + QStringLiteral(" ORDER BY e.name, e.id"), values, error))
        return std::nullopt;
    while (q.next()) {
        master_index.insert(q.value(0).toInt(), int(masters.size()));
        SalonMasterPay m;
        m.employee_id = q.value(0).toInt();
        m.name = q.value(1).toString();
        // The columns cross the field names: e_itemservicepercent feeds service_percent and
        // e_itempercent feeds item_percent, while e_servicepercent is kept but not used in the pay
        // below.
        m.service_percent = q.value(2).toDouble();
        m.item_percent = q.value(3).toDouble();
        m.e_servicepercent = q.value(4).toDouble();
        masters.append(m);
    }

    // Each top-level line with the goods among its own sub-lines: the
    // materials a service used are taken off that service alone.
    if (!sql::exec(q,
                   QStringLiteral("SELECT d.employeeid, t.itemid, i.parentid, COALESCE(i.isservice, 0), t.salesum, "
                                  "(SELECT SUM(m.salesum) FROM t_order m LEFT JOIN s_items mi ON mi.id = m.itemid "
                                  "WHERE m.parentid = t.id AND COALESCE(mi.isservice, 0) = 0) "
                                  "FROM t_order t JOIN d_order d ON d.id = t.orderid LEFT JOIN s_items i ON i.id = t.itemid "
                                  "WHERE d.changeid = ? AND t.parentid = 0 ORDER BY t.id"),
                   {shift}, error))
        return std::nullopt;
    while (q.next()) {
        const auto found = master_index.constFind(q.value(0).toInt());
        // Lines of a deleted or filtered-out master have no entry and are skipped.
        if (found == master_index.cend())
            continue;
        SalonMasterPay& m = masters[*found];
        const int employee = q.value(0).toInt();
        const int item = q.value(1).toInt();
        const int group = q.value(2).toInt();
        const bool service = q.value(3).toInt() == 1;
        const double salesum = q.value(4).toDouble();
        const double materials = q.value(5).toDouble();
        double percent = service ? m.service_percent : m.item_percent;
        // The exact item wins over its parent group, and a group id of 0 is never looked up.
        if (personal.contains({employee, item}))
            percent = personal.value({employee, item});
        else if (group != 0 && personal.contains({employee, group}))
            percent = personal.value({employee, group});
        if (service) {
            m.services += salesum;
            m.consumption += materials;
            // For example, a 1000 service that used 200 of materials at 40% pays (1000 - 200) * 40
            // / 100 = 320.
            m.service_pay += (salesum - materials) * percent / 100;
        } else {
            m.goods += salesum;
            m.goods_pay += salesum * percent / 100;
        }
    }
    return masters;
}
