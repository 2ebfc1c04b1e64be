#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class AppContext;

// Which lines the kitchen screens show.
struct KitchenFilter
{
    int status = -1;              // chosen status button; -1: the default filter (new lines)
    bool closed_orders = false;   // showClosedOrdersInCook: closed orders instead of open ones
    QList<int> divisions;         // chosen kitchen divisions; empty: every division
    bool kitchen_screen = true;   // the ready-dishes screen ignores the divisions

    int wanted_status() const { return status < 0 ? 0 : status; }
    // "Отданные" lists are long: they are cut.
    int order_limit() const { return wanted_status() == 3 ? 150 : 0; }
    int line_limit() const { return wanted_status() == 3 ? 50 : 0; }
};

struct KitchenOrderRow
{
    int order_id = 0;
    QString idout;
    QString employee;  // "Нет" when missing
    QString object;    // "Нет" when missing
    QString caption;   // "СЧЕТ № 12; Сотр: Анна; Стол: Стол 5"
};

struct KitchenDishRow
{
    int line_id = 0;
    int status = 0;           // coocked, NULL as 0
    QString name;             // "Блюдо"; a combo lists its components
    double quantity = 0;      // "Кол": ordered plus refusals
    double ordered = 0;       // "Зак": only when there are refusals
    double refused = 0;       // "Отк": sum of refusals, negative
    bool has_refusals = false;
    QDateTime started;
    qint64 elapsed_minutes = 0;  // "Прошло м."
    int norm_minutes = 0;        // "Норма м."; 0: no norm
    qint64 remaining_minutes = 0;
    QString note;
    int division = 0;
};

// The order list and line list of the kitchen screens, read from the shift's
// orders. Times are counted here from the line's time on the program's clock,
// so both engines give the same minutes.
class KitchenLists
{
public:
    KitchenLists(AppContext& ctx, QSqlDatabase db);

    bool read_orders(const KitchenFilter& filter, QList<KitchenOrderRow>& out, QString* error);
    bool read_lines(const KitchenFilter& filter, int order_id, QList<KitchenDishRow>& out, QString* error);

    static QString caption(const QString& idout, const QString& employee, const QString& object);

private:
    QString line_conditions(const KitchenFilter& filter, QVariantList& values) const;

    AppContext& ctx_;
    QSqlDatabase db_;
};

// Cell colours of a line (the colorCheck option).
struct CellColours
{
    QColor background;
    QColor text;
    bool operator==(const CellColours&) const = default;
};
enum class KitchenColumn { Name, Quantity, Ordered, Refused, Elapsed, Norm };
// Later rules win: due within 5 minutes, late, no norm, finished lists, refusals.
CellColours cell_colours(const KitchenDishRow& line, KitchenColumn column, const KitchenFilter& filter,
                         bool status_buttons, const QColor& info_background);
// Quantities without decimals when whole, with three otherwise.
QString kitchen_quantity_text(double value);
