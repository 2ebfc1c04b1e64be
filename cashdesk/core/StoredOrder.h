#pragma once

#include "order_structs.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// One stored top-level line (a t_order row) of an order.
struct StoredLine
{
    int id = 0;
    int item_id = 0, group_id = 0, division_id = 0, measure_id = 0;
    int printed = 0, coocked = 0, complex = 0, weight = 0;
    double count = 0, price = 0, sum = 0, discount_sum = 0, service_sum = 0, sale_sum = 0;
    QString note, item_name, unit_name;
    QStringList contents; // the names of a combo line's contents
};

// What tells one dish of an order from another: the same item at the same
// price with the same note and unit is one dish, however many rows hold it.
struct DishKey
{
    int item_id = 0;
    double price = 0;
    QString note;
    int measure_id = 0;
    int combo_line = 0; // a combo line is a dish of its own (its row id)

    bool operator==(const DishKey& other) const;
};

// One dish of an order as the moving and splitting tools show it: its rows
// summed, cancellations and quantities moved away taken off.
struct DishGroup
{
    DishKey key;
    QString name;      // shown name (combo contents, unit or note)
    QString item_name; // the item's plain name
    int group_id = 0, division_id = 0, weight = 0, complex = 0;
    double count = 0, sum = 0, discount_sum = 0, service_sum = 0, sale_sum = 0;
    int discount_percent = 0, service_percent = 0;
    QList<int> rows; // indexes in StoredOrder::lines of the rows that sold it
};

// An order as it is stored: the header with its discount programme and the
// top-level lines, row by row.
struct StoredOrder
{
    order_header_struct header;
    QList<StoredLine> lines;

    // The dishes in the order of their first row; dishes with nothing left
    // are left out.
    QList<DishGroup> dishes() const;
    std::optional<DishGroup> dish(const DishKey& key) const;
    // What is left of a row: its quantity less the cancellations and moves
    // linked to it (their `coocked` is minus the row's id).
    double left_of(int line_index) const;
    // The stored lines as the order arithmetic takes them (as the re-sum of
    // the stored order reads them back).
    QList<order_table_struct> as_order_lines() const;
};

// Reads order `order_id` of d_order / t_order. `lock` reads the header and
// the lines under row locks on MariaDB (on SQLite the caller's write
// transaction holds the database). False with `error` when it is not there
// or could not be read.
bool read_stored_order(const QSqlDatabase& db, int order_id, bool lock, StoredOrder& out, QString* error);
