/*
 * Builds a found receipt for the return tests in memory, with fixed header fields and two lines,
 * without touching the database.
 */
#pragma once

#include "OrderReturn.h"
#include "PaymentFixture.h"

// Receipt 17 (back-office id 900) of tea 3 x 33.33 and coffee 7 x 0.7 with a
// fixed discount of 10.50 and 5.25 of service spread unevenly over the lines.
inline OrderReturn::Found receipt_17(int payment_id, int discount_id)
{
    OrderReturn::Found found;
    // All 24 header fields start as "0", so any index not set below reads as zero.
    found.header = QStringList(24, QStringLiteral("0"));
    QStringList& h = found.header;
    h[0] = "900";
    h[1] = "17";
    h[4] = "41";
    h[5] = "1";
    h[6] = "4";
    h[8] = QString::number(payment_id);
    h[9] = "5";
    h[12] = "10.5";
    h[16] = "";
    h[17] = "1";
    h[18] = "99.64";
    h[19] = "1";
    h[20] = "5.25";
    h[21] = "99.64";
    h[22] = "1";
    h[23] = QString::number(discount_id);
    const auto line = [](int item, const char* price, const char* sum, const char* count, const char* service,
                         const char* discount, const char* sale, const char* name) {
        // Each line has 19 fields, "0" unless set.
        QStringList f(19, QStringLiteral("0"));
        f[5] = QString::number(item);
        f[6] = price;
        f[7] = sum;
        f[8] = count;
        f[11] = "1";
        f[14] = service;
        f[15] = discount;
        f[16] = sale;
        f[17] = name;
        return f;
    };
    // Each line's sale is its sum less its discount plus its service: 99.99 − 10.01 + 5 = 94.98
    // and 4.9 − 0.49 + 0.25 = 4.66. The discounts add to 10.5, the services to 5.25 and the sales
    // to 99.64, matching the header's figures.
    found.lines = {line(1, "33.33", "99.99", "3", "5", "10.01", "94.98", "Чай"),
                   line(2, "0.7", "4.9", "7", "0.25", "0.49", "4.66", "Кофе")};
    return found;
}
