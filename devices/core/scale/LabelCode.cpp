/*
 * Builds the 13-digit label barcode a till decodes: checks the two-digit prefix, strips the item
 * code of leading zeros, parses the quantity into grams or pieces and checks each fits its field.
 * It then zero-pads both fields and appends the EAN-13 check digit. Every refusal returns a
 * LabelBarcode with an error and an empty code.
 */
#include "LabelCode.h"

#include "TDM_WORK_BASE.h" // ean13_check_digit

#include <cmath>

namespace {

// The empty text does not count as digits, so an empty prefix or item code is refused.
bool all_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Pads with zeros to `width`; callers check the width first, so nothing is cut.
QString fitted(qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

} // namespace

LabelBarcode weight_label_barcode(const QString& idout, const QString& quantity, bool by_weight,
                                  const LabelLayout& layout)
{
    LabelBarcode label;
    const QString prefix = by_weight ? layout.prefix_w : layout.prefix_c;
    if (prefix.size() != 2 || !all_digits(prefix)) {
        label.error = QStringLiteral("Префикс штрих-кода должен состоять из двух цифр: \"%1\"").arg(prefix);
        return label;
    }
    // Mode 1 gives weighed goods a 4-digit item code, leaving 6 digits for the weight; pieces
    // always get 5.
    const int item_width = by_weight && layout.prefix_mode == 1 ? 4 : 5;
    QString item = idout.trimmed();
    if (!all_digits(item)) {
        label.error = QStringLiteral("Код товара \"%1\" должен состоять из цифр").arg(idout);
        return label;
    }
    // Leading zeros are dropped so "00123" fits five digits; a lone "0" is kept.
    while (item.size() > 1 && item.startsWith(QLatin1Char('0')))
        item.remove(0, 1);
    if (item.size() > item_width) {
        label.error = QStringLiteral("Код товара %1 длиннее %2 цифр и не помещается в штрих-код").arg(item).arg(item_width);
        return label;
    }

    QString entered = quantity.trimmed();
    entered.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = entered.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) {
        label.error = QStringLiteral("Неверное количество: \"%1\"").arg(quantity);
        return label;
    }
    // Twelve digits less the prefix and item: 5 for the quantity in mode 0, 6 in mode 1.
    const int quantity_width = 12 - 2 - item_width;
    qint64 units = 0;
    if (by_weight) {
        // Grams; a fraction of a gram is cut, a binary rounding error is not.
        units = static_cast<qint64>(std::floor(value * 1000.0 + 1e-6));
        if (units <= 0) {
            label.error = QStringLiteral("Вес %1 меньше грамма").arg(quantity);
            return label;
        }
    } else {
        units = static_cast<qint64>(std::llround(value));
        // E.g. "3" is accepted and "2.5" refused.
        if (std::fabs(value - static_cast<double>(units)) > 1e-9) {
            label.error = QStringLiteral("Количество штучного товара должно быть целым: %1").arg(quantity);
            return label;
        }
    }
    const QString digits = QString::number(units);
    if (digits.size() > quantity_width) {
        // The largest weight is 10^(width-3) minus one gram: width 5 gives 99.999 kg, width 6
        // gives 999.999 kg.
        label.error = by_weight ? QStringLiteral("Вес %1 не помещается в штрих-код (не больше %2 кг)")
                                      .arg(quantity)
                                      .arg(std::pow(10.0, quantity_width - 3) - 0.001, 0, 'f', 3)
                                : QStringLiteral("Количество %1 не помещается в штрих-код (не больше %2)")
                                      .arg(quantity)
                                      .arg(QString(quantity_width, QLatin1Char('9')));
        return label;
    }
    // E.g. prefix "22", item "123" and 1.5 kg in mode 0 give 220012301500, then the check digit.
    const QString twelve = prefix + fitted(item.toLongLong(), item_width) + fitted(units, quantity_width);
    label.code = twelve + QString::number(ean13_check_digit(twelve));
    return label;
}
