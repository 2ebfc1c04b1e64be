#pragma once

#include <QString>

class QApplication;

// The program with its screens: one instance per user, the touch look, the
// main screen, the start sequence and the timers of the main form.
int run_gui(QApplication& app, const QString& data_dir, const QString& settings_file);
