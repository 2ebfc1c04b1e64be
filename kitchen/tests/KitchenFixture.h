#pragma once

#include "StaffFixture.h"

#include <QDateTime>

// The staff venue with an open shift (opened 2026-03-02 12:00 on the frozen
// clock), two kitchen divisions and a small menu:
//   division 1 "Горячий цех", division 2 "Холодный цех"
//   item 1 "Борщ" (norm 15 min, division 1), item 2 "Салат" (norm 5, division 2),
//   item 3 "Чай" (no kitchen), item 4 "Бизнес-ланч" (combo, division 1, no norm).
class KitchenDatabaseTest : public StaffDatabaseTest
{
protected:
    void SetUp() override;

    // A new order of the shift: answers its id.
    int add_order(int idout, const QDateTime& created, int closed = 0, int object_id = 0);
    // A line of `order_id`; its division is the item's unless given.
    int add_line(int order_id, int item_id, double quantity, int coocked, const QDateTime& added, int parent_id = 0,
                 int division = -1);
    // A refusal of `quantity` (negative) of line `line_id`.
    int add_refusal(int order_id, int line_id, double quantity, const QDateTime& added);

    QDateTime at(int minutes) const { return shift_open.addSecs(qint64(minutes) * 60); }

    int shift_id = 0;
    QDateTime shift_open;
};
