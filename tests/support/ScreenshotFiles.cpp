/*
 * Writes PNG bytes into the screenshot folder, creating the folder as needed; only a file that
 * cannot be opened, fully written or flushed gives false.
 */
#include "ScreenshotFiles.h"

#include <QDir>
#include <QFile>

bool save_screenshot_png(const QByteArray& png, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZERIMO_SCREENSHOTS");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name + QStringLiteral(".png")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size() && file.flush();
}
