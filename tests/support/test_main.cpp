#include "InstallationSettings.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test executable gets a Qt application object (timers, SQL drivers)
// and runs without a display.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
