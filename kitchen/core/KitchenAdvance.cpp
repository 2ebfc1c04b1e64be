/*
 * Asks the cook to confirm moving a kitchen line, then writes the new status with a conditional
 * update that succeeds only while the stored status still equals the one the cook saw.
 * advance_line builds the prompt, picks the target status and calls compare_and_set. It turns the
 * row count into a Result: negative means a query error, zero means another screen moved the line
 * first, and more means success. Only a successful move pushes the order board, and only when one
 * was given.
 */
#include "KitchenAdvance.h"

#include "AppContext.h"
#include "KitchenLists.h"
#include "OrderStatusBoard.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>

KitchenAdvance::KitchenAdvance(AppContext& ctx, QSqlDatabase db, OrderStatusBoard* board)
    : ctx_(ctx), db_(std::move(db)), board_(board)
{
}

int KitchenAdvance::compare_and_set(int line_id, int shown_status, int new_status, QString* error)
{
    QSqlQuery q(db_);
    // The shown-status condition makes this a compare-and-set. COALESCE lets a NULL coocked match
    // a shown status of 0, as the lists read NULL as 0. quantity > 0 keeps refusal lines out of
    // reach.
    if (!sql::exec(q,
                   QStringLiteral("UPDATE t_order SET coocked = ? WHERE id = ? AND quantity > 0 "
                                  "AND COALESCE(coocked, 0) = ?"),
                   {new_status, line_id, shown_status}, error))
        return -1;
    return q.numRowsAffected();
}

KitchenAdvance::Result KitchenAdvance::advance_line(const KitchenDishRow& line, bool status_buttons)
{
    const QString quoted = QLatin1Char('"') + line.name + QLatin1Char('"');
    MessageOptions question;
    question.mode = QStringLiteral("dlg");
    if (status_buttons) {
        question.auto_close = true;
        question.auto_close_ms = 5000;
        if (!ctx_.port().show_message(QStringLiteral("Переместить ") + quoted + QStringLiteral(" в следующую стадию?"),
                                      question))
            return Result::Cancelled;
        // The last-stage check comes after the question, so confirming on a line already at 3 only
        // tells the cook and writes nothing.
        if (line.status >= 3) {
            ctx_.port().show_message(QStringLiteral("Товар ") + quoted + QStringLiteral(" находится в последней стадии!"));
            return Result::LastStage;
        }
    } else if (!ctx_.port().show_message(QStringLiteral("Приготовить ") + quoted + QStringLiteral("?"), question)) {
        return Result::Cancelled;
    }

    // Example: with status buttons a line at 1 goes to 2; without them any status jumps straight
    // to 3.
    const int next = status_buttons ? line.status + 1 : 3;
    QString error;
    const int changed = compare_and_set(line.line_id, line.status, next, &error);
    if (changed < 0) {
        const QString text = status_buttons ? QStringLiteral("Ошибка при запросе на перенос блюда в следующаю стадию... \r\n")
                                            : QStringLiteral("Ошибка при запросе на готовку блюда... \r\n");
        ctx_.port().show_message(text + error);
        return Result::Failed;
    }
    // Zero rows means the stored status no longer equals line.status, for example because another
    // screen already moved it, so nothing was written.
    if (changed == 0) {
        ctx_.port().show_message(QStringLiteral("Блюдо ") + quoted +
                                 QStringLiteral(" уже перенесено на другом экране. Список обновлён."));
        return Result::Stale;
    }
    if (board_)
        board_->send_board();
    return Result::Advanced;
}
