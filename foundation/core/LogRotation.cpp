/*
 * Rotates a log once it reaches max_bytes. For kept_old 3: path.3 is removed, .2 becomes .3, .1
 * becomes .2, and path becomes .1. With 0, the file is simply removed.
 */
#include "LogRotation.h"

#include <QFile>
#include <QFileInfo>

void rotate_log_if_full(const QString& path, qint64 max_bytes, int kept_old)
{
    if (QFileInfo(path).size() < max_bytes)
        return;
    const auto old = [&path](int n) { return path + QLatin1Char('.') + QString::number(n); };
    QFile::remove(old(kept_old));
    for (int n = kept_old - 1; n >= 1; --n)
        QFile::rename(old(n), old(n + 1));
    if (kept_old > 0)
        QFile::rename(path, old(1));
    else
        QFile::remove(path);
}
