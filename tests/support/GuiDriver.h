#pragma once

#include "QtPrinters.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Helpers that drive screens in tests the way a person does.

// Types `text` into `widget` one key at a time. Unlike QTest::keyClicks it
// also types letters outside Latin-1 (Cyrillic), which QTest cannot map to
// key codes.
void type_text(QWidget* widget, const QString& text);

// The visible buttons of `window` that are cut by its edges (object name or
// text of each): on a screen of that size a person could not press them whole.
QStringList buttons_cut_off(QWidget* window);

// Drives a modal dialog from inside its exec(): `act` runs on the next modal
// dialog of type D as soon as it is open, and must answer it. A test never
// hangs on a dialog: when none opens within `timeout_ms`, or the one found is
// still open `timeout_ms` after `act`, the test fails and the dialog is
// rejected.
void on_next_modal_dialog(const QMetaObject& type, std::function<void(QDialog*)> act, int timeout_ms);

template <class D>
void on_next_modal(std::function<void(D*)> act, int timeout_ms = 5000)
{
    on_next_modal_dialog(
        D::staticMetaObject, [act = std::move(act)](QDialog* dialog) { act(static_cast<D*>(dialog)); }, timeout_ms);
}

