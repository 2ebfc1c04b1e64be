#pragma once

#include <QString>

// The layout of a shop label the till decodes when it is scanned.
struct LabelLayout
{
    QString prefix_w = QStringLiteral("22"); // goods sold by weight
    QString prefix_c = QStringLiteral("21"); // goods sold by the piece
    // Weighed goods: 0 = item code in 5 digits, weight as 2+3 digits
    // (up to 99.999 kg); 1 = item code in 4 digits, weight as 3+3 digits.
    int prefix_mode = 0;
};

struct LabelBarcode
{
    QString code;  // 13 digits, empty when refused
    QString error; // why the label cannot be made
    bool ok() const { return !code.isEmpty(); }
};

// The 13-digit label code of an item: prefix, item code (its idout), the
// weight in grams or the number of pieces, and the EAN-13 check digit.
// `quantity` is the entered text ("1.5", "0,125", "3"). A code or a quantity
// that does not fit its field is refused, never cut.
LabelBarcode weight_label_barcode(const QString& idout, const QString& quantity, bool by_weight,
                                  const LabelLayout& layout);
