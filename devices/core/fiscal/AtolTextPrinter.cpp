#include "AtolTextPrinter.h"

#include <QMutexLocker>

QString AtolTextPrinter::status()
{
    QMutexLocker lock(&d_.device_lock());
    return atol_.getFR_ATOLstatus();
}

QString AtolTextPrinter::print_lines(const QStringList& lines)
{
    QMutexLocker lock(&d_.device_lock());
    return atol_.print_text(lines);
}
