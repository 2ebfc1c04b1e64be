#include "InstallationSettings.h"
#include "ThreadsAtExit.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test executable gets a Qt application object (timers, SQL drivers)
// and runs without a display.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int failed = 0;
    {
        QCoreApplication app(argc, argv);
        InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
        ::testing::InitGoogleTest(&argc, argv);
        failed = RUN_ALL_TESTS();
    }
    wait_until_the_other_threads_have_ended();
    return failed;
}
