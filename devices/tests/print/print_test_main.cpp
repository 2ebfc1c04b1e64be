#include "InstallationSettings.h"
#include <QGuiApplication>
#include <gtest/gtest.h>

// Documents are laid out with fonts, which need a GUI application object
// (offscreen: no display).
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
