#pragma once

#include <QString>

class QApplication;
class QWidget;

// The one stylesheet of the program: large touch targets readable at arm's
// length, clear contrast, and a visible pressed state (a finger gives no
// hover). Widgets pick their look through the dynamic property "role"
// ("primary", "secondary", "caption", "hint", "warning") and "alarm" (red
// captions while a password is typed).
QString touch_style_sheet();
void apply_touch_style(QApplication& app);

// Lets a dialog take the stylesheet's sizes before its first layout. A
// wrapped label reports one line as its minimum height, so a window sized to
// its minimum would squeeze it and its neighbours; every wrapped label gets
// the lines it needs at the dialog's narrowest width. Call at the end of the
// constructor.
void settle_touch_layout(QWidget* dialog);

// Re-applies the stylesheet after a widget's "role" or "alarm" changed.
void refresh_style(QWidget* widget);
