#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// What a person at a touch screen of `screen` size would find wrong with the
// windows shown: a window past the screen's edge, a text that does not fit
// its button, label, tab, header or cell, a button smaller than a finger, a
// dialog that shows the one below through itself. Each fault names the
// widget (its object name, else its class and text), the screen and the
// widget's size.
//
// A widget may cut its text on purpose when the whole text is one tap away:
// it says so with the property "full_text_on_tap" set to true.
QStringList layout_faults(const QList<QWidget*>& windows, QSize screen);

// The smallest button a finger presses without hitting its neighbour.
constexpr int kMinimumTouchTarget = 44;
