/*
 * Passes the text printer's status check and line printing to the ATOL register, each while a
 * DeviceSession on the devices is held.
 */
#include "AtolTextPrinter.h"

QString AtolTextPrinter::status()
{
    DeviceSession session(d_);
    return atol_.getFR_ATOLstatus();
}

QString AtolTextPrinter::print_lines(const QStringList& lines)
{
    DeviceSession session(d_);
    return atol_.print_text(lines);
}
