#pragma once

#include <QString>

class QWidget;

// Saves a picture of `widget` as `name`.png in the folder named by the
// environment variable ZERIMO_SCREENSHOTS, so that a person can look at the
// screens a test drove. Does nothing when the variable is not set.
void save_screenshot(QWidget* widget, const QString& name);
