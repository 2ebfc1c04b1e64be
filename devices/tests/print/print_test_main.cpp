#include "TestMain.h"

#include <QGuiApplication>

// Documents are laid out with fonts, which need a GUI application object
// (offscreen: no display).
int main(int argc, char** argv)
{
    return run_all_tests<QGuiApplication>(argc, argv, [](QGuiApplication&) {});
}
