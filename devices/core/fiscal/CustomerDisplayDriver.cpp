/*
 * Drives the two-line customer display. Each write holds a DeviceSession, enables the display and
 * clears it, then sends the text either as two running strings or as one 40-character block, and
 * disables it again.
 */
#include "CustomerDisplayDriver.h"

#include "AppContext.h"

QString CustomerDisplayDriver::both_lines(const QString& first_line, const QString& second_line)
{
    // Truncation makes each half exactly 20 characters: "Итого" gets 15 spaces, and a 25-character
    // line loses its last 5.
    return first_line.leftJustified(kLineWidth, QLatin1Char(' '), true)
        + second_line.leftJustified(kLineWidth, QLatin1Char(' '), true);
}

void CustomerDisplayDriver::show_on_display(int mode, const QString& first_line, const QString& second_line)
{
    DeviceSession session(d_);
    QString error;
    auto display = d_.driver(driver_ids::display, &error);
    // Display failures, here and from the driver, are only logged and never reach the caller.
    if (!display) {
        d_.log(QStringLiteral("Ошибка при обращении к объекту DrvDspl.v1_2. ") + error);
        return;
    }
    try {
        display->set(QStringLiteral("Enable"), true);
        display->call(QStringLiteral("ClearDispl"));
        if (mode == 1) {
            display->call(QStringLiteral("FRunStr"), {1, first_line});
            display->call(QStringLiteral("FRunStr"), {2, second_line});
        } else {
            display->call(QStringLiteral("EnterStr"), {both_lines(first_line, second_line)});
        }
        display->set(QStringLiteral("Enable"), false);
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("Ошибка при обращении к объекту DrvDspl.v1_2."), e.text());
    }
}

void CustomerDisplayDriver::show_on_display(const QString& top_line, const QString& bottom_line)
{
    // Always the 40-character mode, never running strings.
    if (d_.ctx().workplace().displ_b == 1)
        show_on_display(0, top_line, bottom_line);
}
