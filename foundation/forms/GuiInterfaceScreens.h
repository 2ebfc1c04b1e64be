#pragma once

#include "MainLogic.h"

#include <QHash>
#include <QWidget>
#include <functional>

// Opens the screen of an interface modally. Each subsystem registers the
// screen of its interfaces; an interface whose screen is not built yet opens
// a plain screen with its name and a way back to the login pad.
class GuiInterfaceScreens : public InterfaceScreens
{
public:
    using Opener = std::function<void(const InterfaceRow&)>;

    explicit GuiInterfaceScreens(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }
    void register_screen(int interface_value, Opener opener) { openers_.insert(interface_value, std::move(opener)); }

    void open_interface_screen(const InterfaceRow& row) override;

private:
    QWidget* parent_;
    QHash<int, Opener> openers_;
};
