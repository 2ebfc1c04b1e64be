#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// What one master earned in a shift: the salon report's row and the salon
// register's totals are both this computation.
struct SalonMasterPay
{
    int employee_id = 0;
    QString name;
    double service_percent = 0, item_percent = 0, e_servicepercent = 0; // the employee's general percents
    double services = 0;    // sum of the service lines
    double goods = 0;       // sum of the goods lines
    double consumption = 0; // materials the services used
    double service_pay = 0; // (service - its materials) x percent
    double goods_pay = 0;   // goods x percent
    double pay() const { return service_pay + goods_pay; }
};

// The masters of the shift's orders (not deleted), by name, and what each
// earned: a personal percent of the item, else of its group, else the
// master's general percent for services or goods. `only_employee` > 0 keeps
// that employee alone. Nothing when a read fails (`error` says why).
std::optional<QList<SalonMasterPay>> salon_pay(const QSqlDatabase& db, int shift, int only_employee, QString* error);
