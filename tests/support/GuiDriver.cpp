/*
 * Helpers that drive Qt screens in tests. on_next_modal_dialog polls every 10 ms from the event
 * loop, so it still acts while a dialog's exec() blocks the test. It runs the action on the first
 * matching modal dialog, then arms a timer that rejects the dialog if it is still open. type_text
 * sends one key event per character. buttons_cut_off compares each visible button's rectangle with
 * its window's.
 */
#include "GuiDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QDialog* open_modal_of(const QMetaObject& type)
{
    // Only the active modal widget is checked; it must be visible and of the requested class or a
    // subclass.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !modal->inherits(type.className()))
        return nullptr;
    return qobject_cast<QDialog*>(modal);
}

void reject_if_still_open(QPointer<QDialog> dialog, int timeout_ms)
{
    // The QPointer becomes null if the dialog is deleted before the timer fires, so the check
    // skips it.
    QTimer::singleShot(timeout_ms, [dialog] {
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << dialog->metaObject()->className() << " was left open";
            dialog->reject();
        }
    });
}

} // namespace

void on_next_modal_dialog(const QMetaObject& type, std::function<void(QDialog*)> act, int timeout_ms)
{
    // The timer has no parent and deletes itself after it finds a dialog or times out; `type` is
    // captured by reference, so the QMetaObject must outlive the polling.
    auto* poll = new QTimer;
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, &type, act = std::move(act), timeout_ms] {
        if (QDialog* dialog = open_modal_of(type)) {
            poll->stop();
            poll->deleteLater();
            QPointer<QDialog> guarded(dialog);
            act(dialog);
            reject_if_still_open(guarded, timeout_ms);
            return;
        }
        if (waited->elapsed() > timeout_ms) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no " << type.className() << " opened";
            // On timeout any other modal dialog is rejected so that its exec() returns and the
            // test goes on.
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
        }
    });
    poll->start();
}

void type_text(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QStringList buttons_cut_off(QWidget* window)
{
    QStringList cut;
    const QRect inside = window->rect();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window))
            continue;
        // The button's rectangle in window coordinates; it counts as cut when it is not wholly
        // inside the window's rectangle.
        const QRect where(b->mapTo(window, QPoint(0, 0)), b->size());
        if (!inside.contains(where))
            cut << (b->objectName().isEmpty() ? b->text() : b->objectName());
    }
    return cut;
}
