#include "InstallationSettings.h"
#include "ThreadsAtExit.h"
#include "touch_style.h"

#include <QApplication>
#include <gtest/gtest.h>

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qt_default_handler = qInstallMessageHandler(quiet_offscreen_noise);
    int failed = 0;
    {
        QApplication app(argc, argv);
        InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
        apply_touch_style(app);
        ::testing::InitGoogleTest(&argc, argv);
        failed = RUN_ALL_TESTS();
    }
    wait_until_the_other_threads_have_ended();
    return failed;
}
