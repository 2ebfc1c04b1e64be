#pragma once

#include <QSqlDatabase>
#include <QString>

class AppContext;
class OrderStatusBoard;
struct KitchenDishRow;

// Moves a kitchen line to its next status when a cook double-clicks it. The
// update only applies while the line still has the status the cook saw, so
// two cooks working from screens of different age never move a line back or
// skip a status: the second one is told and the lists are read again.
class KitchenAdvance
{
public:
    enum class Result { Cancelled, Advanced, LastStage, Stale, Failed };

    KitchenAdvance(AppContext& ctx, QSqlDatabase db, OrderStatusBoard* board);

    // With status buttons one status at a time, without them straight to
    // "given out" (3). Asks the cook first through the UI port.
    Result advance_line(const KitchenDishRow& line, bool status_buttons);

    // The update itself: answers the rows it changed (0: someone was first).
    int compare_and_set(int line_id, int shown_status, int new_status, QString* error);

private:
    AppContext& ctx_;
    QSqlDatabase db_;
    OrderStatusBoard* board_;
};
