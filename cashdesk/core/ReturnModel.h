#pragma once

#include "order_structs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A return of a paid receipt without widgets: the receipt as the back office
// sent it (the source), the return being built from it, and the moves of
// lines or part quantities between the two.
//
// With a percentage discount both orders are recomputed after each move and
// the return's amounts are negative from the start. With a fixed-sum discount
// the line's discount and service are shared out by quantity, rounded to the
// cent, and the last part of a line takes whatever is left of it, so the
// return of a whole receipt is its total exactly; the return keeps positive
// amounts until for_storage() turns them.
class ReturnModel
{
public:
    // The discount card the receipt was paid with (s_discount).
    struct DiscountCard
    {
        int use_position_discount = 0;
        int use_sum_discount = 0;
        double sum_value = 0;
    };
    // Recomputes an order's lines and totals (the order arithmetic).
    using Recalc = std::function<void(order_header_struct&, QList<order_table_struct>&)>;

    explicit ReturnModel(Recalc recalc) : recalc_(std::move(recalc)) {}

    // The receipt's header fields and lines' fields as the back office sent
    // them. An empty text when loaded, else why it cannot be returned.
    // `card` is the receipt's discount card (ignored for the local amount
    // discount -777, a fixed sum of the receipt's discount).
    QString load(const QStringList& header, const QList<QStringList>& lines, const DiscountCard& card);

    // Takes quantities already returned off the source lines by item (each
    // returned quantity positive); a line that has nothing left stays at 0.
    void subtract_returned(const QList<QPair<int, double>>& returned_by_item);

    // The return header for this workplace's shift.
    void start_return(int change_id, int idap, int wpid);

    // Moves `quantity` of source line `row` into the return; an empty text
    // when moved, else the message to show.
    QString move_to_return(int row, double quantity);
    // Moves return line `row` back to the source.
    QString move_back(int row);

    // The return as it is stored: negative quantities and amounts in both modes.
    void for_storage(order_header_struct& header, QList<order_table_struct>& lines) const;

    bool fixed_sum() const { return source.use_sum_discount == 1; }
    // The source total shown: the sum of its lines' sale sums.
    double source_total() const;

    order_header_struct source;
    QList<order_table_struct> source_lines;
    order_header_struct ret;
    QList<order_table_struct> return_lines;

    static const QString kBadQuantity;
    static const QString kNothingToReturn;
    static const QString kNothingSelected;
    static const QString kMixedPayment;

private:
    Recalc recalc_;
};

// A number of the back office's answer: "." is the decimal separator (a ","
// is read the same), anything unreadable is 0.
double return_number(const QString& text);
