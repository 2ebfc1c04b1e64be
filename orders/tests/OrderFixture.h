#pragma once

#include "StaffFixture.h"
#include "order_structs.h"

// The staff venue with an open shift and a small menu:
//   group 10 "Напитки" (item ids 1..3: Чай 100, Кофе 150, Сок 30.5)
//   item 4 "Салат" 250 in group 20 "Кухня", item 5 "Сахар" weighed, 12.5 per kg.
// The logged-in employee is Анна (1) in the waiter interface.
class OrderDatabaseTest : public StaffDatabaseTest
{
protected:
    void SetUp() override;

    // Opens a new shift and answers its id.
    int open_shift();
    // A new order line of `item_id` as the menu would add it.
    order_table_struct line(int item_id, double count, double price);
    order_header_struct header();

    int shift_id = 0;
};
