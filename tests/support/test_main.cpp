#include "TestMain.h"

#include <QCoreApplication>

// Every test executable gets a Qt application object (timers, SQL drivers)
// and runs without a display.
int main(int argc, char** argv)
{
    return run_all_tests<QCoreApplication>(argc, argv, [](QCoreApplication&) {});
}
