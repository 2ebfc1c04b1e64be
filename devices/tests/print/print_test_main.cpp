#include "InstallationSettings.h"
#include "ThreadsAtExit.h"
#include <QGuiApplication>
#include <gtest/gtest.h>

// Documents are laid out with fonts, which need a GUI application object
// (offscreen: no display).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int failed = 0;
    {
        QGuiApplication app(argc, argv);
        InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
        ::testing::InitGoogleTest(&argc, argv);
        failed = RUN_ALL_TESTS();
    }
    wait_until_the_other_threads_have_ended();
    return failed;
}
