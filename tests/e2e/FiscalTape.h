#pragma once
// The sale receipts an emulated register printed, read from its tape file
// (<data>/fiscal_tape_<kind>.txt): what reached the register, whatever the
// database says. A receipt's header names the order ("Чек №<idout> ...");
// a sale is taken when its "ИТОГ" line was printed before its "ДОК. №".
#include "ReceiptText.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace reliability {

struct TapeSale
{
    QString idout; // from the receipt's header, empty when it had none
    double total = 0;
    int number = 0; // the register's document number ("ДОК. №")
};

// `opening`: the line that opens a receipt of the kind read ("ВОЗВРАТ ПРОДАЖИ" for returns).
inline QList<TapeSale> sales_on_tape(const QString& tape_file, const QString& opening = QStringLiteral("ПРОДАЖА"))
{
    QFile file(tape_file);
    QList<TapeSale> sales;
    if (!file.open(QIODevice::ReadOnly))
        return sales;
    QString title;
    bool sale = false, closed = false;
    double total = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        // A receipt's header starts with its "formed by" line: a title left
        // from a header whose receipt never opened is not this one's.
        if (line == receipt_text::kFormedBy)
            title.clear();
        else if (line.startsWith(QStringLiteral("Чек №")))
            title = line.mid(5).section(' ', 0, 0);
        else if (line == opening)
            sale = true, closed = false;
        else if (line == QStringLiteral("ЧЕК АННУЛИРОВАН"))
            sale = false;
        else if (line.startsWith(QStringLiteral("ИТОГ")) && line.contains('=')) {
            closed = true;
            total = line.mid(line.indexOf('=') + 1).trimmed().toDouble();
        } else if (line.startsWith(QStringLiteral("ДОК. №"))) {
            if (sale && closed)
                sales.append({title, total, line.section(' ', -1).toInt()});
            title.clear();
            sale = closed = false;
            total = 0;
        }
    }
    return sales;
}

} // namespace reliability
