/*
 * Hands an interface row to the opener registered for its value. Without one, it builds a modal
 * placeholder dialog with the row's name, a note and an exit button, sized after the parent
 * window.
 */
#include "GuiInterfaceScreens.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void GuiInterfaceScreens::open_interface_screen(const InterfaceRow& row)
{
    const auto opener = openers_.find(row.value);
    if (opener != openers_.end()) {
        // A registered opener takes over entirely, and no placeholder is shown.
        opener.value()(row);
        return;
    }
    QDialog screen(parent_);
    screen.setObjectName(QStringLiteral("interface_placeholder"));
    screen.setWindowTitle(row.name);
    auto* layout = new QVBoxLayout(&screen);
    auto* title = new QLabel(row.name, &screen);
    title->setObjectName(QStringLiteral("lbl_interface_title"));
    title->setAlignment(Qt::AlignCenter);
    auto* note = new QLabel(QStringLiteral("Этот раздел появится в следующем обновлении программы."), &screen);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    auto* exit = new QPushButton(QStringLiteral("Выход"), &screen);
    exit->setObjectName(QStringLiteral("btn_exit"));
    exit->setMinimumHeight(80);
    QObject::connect(exit, &QPushButton::clicked, &screen, &QDialog::accept);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
    layout->addWidget(exit);
    // Goes full screen when the parent is full screen; otherwise it takes the parent's size, or
    // 1024x768 when there is no parent.
    if (parent_ && parent_->isFullScreen())
        screen.setWindowState(Qt::WindowFullScreen);
    else
        screen.resize(parent_ ? parent_->size() : QSize(1024, 768));
    screen.exec();
}
