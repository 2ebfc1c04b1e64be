#include "TestMain.h"
#include "touch_style.h"

#include <QApplication>

namespace {

QtMessageHandler qt_default_handler = nullptr;

// The offscreen platform warns about window size hints on every dialog;
// that says nothing about the program and buries the test output.
void quiet_offscreen_noise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    qt_default_handler(type, context, message);
}

} // namespace

// The main of screen tests: a QApplication on the offscreen platform, with
// the program's stylesheet so that sizes and screenshots are the real ones.
int main(int argc, char** argv)
{
    qt_default_handler = qInstallMessageHandler(quiet_offscreen_noise);
    return run_all_tests<QApplication>(argc, argv, [](QApplication& app) { apply_touch_style(app); });
}
