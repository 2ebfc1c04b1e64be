#pragma once

#include <QString>

// Layout helpers of the emulated registers' own printed lines.
namespace tape_layout {

constexpr int kWidth = 32;

// An amount as the registers print it: two decimals.
QString amount(double value);
// `left` and `right` on one line of `width`, spaces between.
QString columns(const QString& left, const QString& right, int width = kWidth);
// A line across the tape marking where the paper was cut.
QString cut_mark();

} // namespace tape_layout
