/*
 * Lays out receipt tape text: two-decimal amounts, left and right columns padded to a width, and a
 * cut mark trimmed to kWidth.
 */
#include "tape_layout.h"

#include "money.h"

namespace tape_layout {

QString amount(double value)
{
    const double rounded = round_half_even(value, 2);
    // A rounded zero prints as 0.0, so -0.001 gives "0.00" rather than "-0.00".
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

QString columns(const QString& left, const QString& right, int width)
{
    // At least one space is kept. For example, width 10 with two 5-character texts gives gap 0, so
    // one space and an 11-character line.
    const int gap = width - int(left.size()) - int(right.size());
    return left + QString(gap > 0 ? gap : 1, ' ') + right;
}

QString cut_mark() { return QStringLiteral("~~~~~~~~~~~~~ отрез ~~~~~~~~~~~~~").left(kWidth); }

} // namespace tape_layout
