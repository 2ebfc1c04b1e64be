#include "money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

double round_half_even(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0.0)
        return value;

    // Fast path: away from a half, the binary value and its 15-digit text
    // round the same way, and whole / 10^n is the double nearest the decimal.
    static const double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (decimals >= 0 && decimals <= 8) {
        const double scaled = value * kPowers[decimals];
        if (std::fabs(scaled) < 1e9) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 1e-6)
                return ((fraction < 0.5 ? whole : whole + 1) / kPowers[decimals]) + 0.0;
        }
    }

    // 15 significant digits: d.dddddddddddddde±XX
    char text[64];
    std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
    char digits[16];
    int count = 0;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    const int exponent = std::atoi(p + 1);

    // digits[0] stands for 10^exponent; keep the digits down to 10^-decimals.
    const int keep = exponent + decimals + 1;
    if (keep >= count)
        return value;
    if (keep < 0)
        return 0.0;

    long long kept = 0;
    for (int i = 0; i < keep; ++i)
        kept = kept * 10 + (digits[i] - '0');

    const char first_dropped = digits[keep];
    bool rest_nonzero = false;
    for (int i = keep + 1; i < count; ++i)
        rest_nonzero = rest_nonzero || digits[i] != '0';

    const bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || (kept % 2) != 0));
    if (up)
        ++kept;

    // Let strtod find the double nearest to kept * 10^-decimals.
    char result[64];
    std::snprintf(result, sizeof result, "%llde%d", kept, -decimals);
    const double rounded = std::strtod(result, nullptr);
    return rounded == 0.0 ? 0.0 : std::copysign(rounded, value);
}
