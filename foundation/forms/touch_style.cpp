/*
 * Builds the one Qt stylesheet of the program and three helpers around it. apply_touch_style
 * installs the sheet on the application. refresh_style re-polishes one widget so that selectors on
 * dynamic properties such as role, alarm or invalid take effect after the property changed.
 * settle_touch_layout raises the minimum height of word-wrapped labels so that a dialog shrunk to
 * its minimum does not clip them. The sheet must already be installed when settle_touch_layout
 * runs, because the heights it computes come from the fonts and paddings the sheet sets.
 */
#include "touch_style.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QWidget>

QString touch_style_sheet()
{
    // Among rules of equal specificity the later one wins, and ID or property selectors outrank
    // plain type selectors. So the generic QPushButton, QLabel and QLineEdit blocks act as
    // defaults, and the #touch_keyboard, role, #TFM_MAIN and #page_interfaces blocks narrow or
    // enlarge them. Property selectors such as [role=...], [alarm="true"] and [invalid="true"] are
    // matched when a widget is polished, not when the property changes.
    return QStringLiteral(R"(
QWidget {
    font-size: 18pt;
    color: #1b1f23;
}
QDialog {
    background: #f3f5f7;
}
QLabel[role="caption"] {
    font-size: 24pt;
    font-weight: bold;
    color: #b3261e;
    padding: 4px 0 8px 0;
}
QLabel[role="title"] {
    font-size: 22pt;
    font-weight: bold;
}
QLabel[role="message"] {
    font-size: 20pt;
}
QLabel[role="hint"] {
    font-size: 15pt;
    color: #37474f;
    background: #e3eaf0;
    border-radius: 8px;
    padding: 10px;
}
QLabel[role="warning"] {
    font-size: 16pt;
    font-weight: bold;
    color: #8a4b00;
}
QLabel[alarm="true"], QPushButton[alarm="true"] {
    color: #c62828;
}
QPushButton {
    min-height: 64px;
    min-width: 96px;
    padding: 6px 18px;
    font-size: 20pt;
    font-weight: bold;
    background: #e1e6eb;
    border: 2px solid #8c99a6;
    border-radius: 10px;
}
QPushButton:pressed {
    background: #b4c0cc;
    border-color: #4f5b66;
}
QPushButton:checked {
    background: #1f5fa8;
    color: #ffffff;
    border-color: #17487f;
}
QPushButton:disabled {
    background: #eef1f3;
    color: #a7b1ba;
    border-color: #cfd6dc;
}
#touch_keyboard QPushButton {
    min-width: 40px;
    padding: 4px 2px;
}
QPushButton[role="primary"], QPushButton[role="secondary"] {
    min-width: 200px;
}
QPushButton[role="primary"] {
    background: #1f7a3a;
    color: #ffffff;
    border-color: #155a2a;
}
QPushButton[role="primary"]:pressed {
    background: #124d24;
}
QPushButton[role="secondary"] {
    background: #4a5560;
    color: #ffffff;
    border-color: #323a42;
}
QPushButton[role="secondary"]:pressed {
    background: #262d33;
}
#TFM_MAIN QLabel#caption {
    font-size: 15pt;
    color: #55606b;
}
#TFM_MAIN QLabel#lbl_point, #TFM_MAIN QLabel#lbl_workplace {
    font-size: 20pt;
    font-weight: bold;
}
#TFM_MAIN QLabel#lbl_time {
    font-size: 30pt;
    font-weight: bold;
}
#TFM_MAIN QLabel#lbl_version {
    font-size: 12pt;
    color: #55606b;
}
#TFM_MAIN QLabel#lbl_login_title {
    font-size: 22pt;
}
#TFM_MAIN QLabel#lbl_inf_download {
    font-size: 16pt;
    font-weight: bold;
    color: #1f5fa8;
}
#TFM_MAIN QLabel#lbl_last_sync {
    font-size: 12pt;
    color: #55606b;
}
#TFM_MAIN QLabel#lbl_sync_error, #TFM_MAIN QLabel#lbl_prebeta {
    font-size: 14pt;
    font-weight: bold;
}
#TFM_MAIN QLabel#lbl_https {
    font-size: 14pt;
    font-weight: bold;
}
#TFM_MAIN QLabel#lbl_disk {
    font-size: 16pt;
    font-weight: bold;
    color: #8a4b00;
}
#page_interfaces QPushButton {
    min-height: 150px;
    font-size: 26pt;
}
#page_interfaces QLabel#lbl_interface_number {
    font-size: 18pt;
    color: #55606b;
}
#page_interfaces QPushButton#btn_interfaces_back {
    min-height: 80px;
    font-size: 20pt;
}
#side_menu QPushButton {
    min-width: 240px;
    min-height: 80px;
}
QDialog#interface_placeholder QLabel#lbl_interface_title {
    font-size: 36pt;
    font-weight: bold;
}
QLineEdit {
    min-height: 56px;
    padding: 2px 12px;
    font-size: 22pt;
    background: #ffffff;
    border: 2px solid #8c99a6;
    border-radius: 8px;
    lineedit-password-character: 42;
}
QLineEdit:focus {
    border-color: #1f5fa8;
}
QLineEdit[invalid="true"] {
    border-color: #c62828;
    background: #fdecea;
}
QPlainTextEdit, QTextEdit {
    font-size: 19pt;
    background: #ffffff;
    border: 2px solid #c5ced6;
    border-radius: 8px;
    padding: 6px;
}
QListWidget {
    outline: 0;
    font-size: 20pt;
    background: #ffffff;
    border: 2px solid #8c99a6;
    border-radius: 8px;
}
QListWidget::item {
    min-height: 60px;
    padding: 4px 14px;
    border-bottom: 1px solid #dde3e8;
}
QListWidget::item:selected {
    background: #1f5fa8;
    color: #ffffff;
}
QScrollBar:vertical {
    width: 36px;
    background: #e6ebef;
}
QScrollBar::handle:vertical {
    min-height: 60px;
    background: #8c99a6;
    border-radius: 8px;
    margin: 3px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
)");
}

void apply_touch_style(QApplication& app)
{
    // The sheet is set on the application rather than on one widget, so every window and dialog
    // created later inherits it without a call of its own.
    app.setStyleSheet(touch_style_sheet());
}

void refresh_style(QWidget* widget)
{
    // Unpolish drops the style state computed for the old property value; polish then matches the
    // selectors again against the current role, alarm or invalid value. Without this pair a
    // changed dynamic property would not change the look.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint so the new colours appear without waiting for some other paint event.
    widget->update();
}

void settle_touch_layout(QWidget* dialog)
{
    // Polishing now applies the sheet's fonts, paddings and minimum sizes, so the size hints read
    // below are the ones the dialog will really have rather than the default style's.
    dialog->ensurePolished();
    // The narrowest the dialog can get is the larger of an explicit minimum width and the layout's
    // minimum hint; a minimumWidth of 600 with a hint of 640 gives 640.
    int width = qMax(dialog->minimumWidth(), dialog->minimumSizeHint().width());
    // The left and right margins of the top layout are taken off to get the width left for
    // content; with margins of 12 and 12, 640 leaves 616.
    if (const QLayout* layout = dialog->layout())
        width -= layout->contentsMargins().left() + layout->contentsMargins().right();
    // findChildren searches recursively, so labels inside nested layouts and group boxes are
    // included as well.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // A label that does not wrap already reports its full one-line height, so only wrapped
        // labels need a raised minimum.
        if (!label->wordWrap())
            continue;
        const int needed = label->heightForWidth(width);
        // The minimum is only ever raised, never lowered, so a larger minimum set elsewhere
        // survives and a second call changes nothing.
        if (needed > label->minimumHeight())
            label->setMinimumHeight(needed);
    }
}
