#pragma once

#include <QString>

class QApplication;

// The program with its screens: one instance per user, the touch look, the
// main screen, the start sequence and the timers of the main form. When
// `ready_file` is given, it is written once the login pad is ready for work
// (for scripts that start the program and wait for it).
int run_gui(QApplication& app, const QString& data_dir, const QString& settings_file, const QString& ready_file = {});

// "Версия от " + the build's date and time, as the main form shows it.
QString version_caption();
