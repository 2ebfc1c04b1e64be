/*
 * Renders a widget and saves it as PNG in the screenshot folder, creating the folder first;
 * without the variable or a widget nothing happens.
 */
#include "Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

void save_screenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZERIMO_SCREENSHOTS");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
