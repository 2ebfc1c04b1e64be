#pragma once

#include <QByteArray>
#include <QString>

// Pictures a test got as PNG bytes (a browser's screenshot, say) go to the
// same folder as the screens' pictures: ZERIMO_SCREENSHOTS, as `name`.png.
// Without the variable nothing is written. False only when writing failed.
bool save_screenshot_png(const QByteArray& png, const QString& name);
