#pragma once

#include <functional>

#include "MainLogic.h"

#include <stdexcept>

// Records the interfaces opened instead of showing their screens.
class RecordingScreens : public InterfaceScreens
{
public:
    void open_interface_screen(const InterfaceRow& row) override
    {
        opened << row.value;
        if (!fail_with.isEmpty())
            throw std::runtime_error(fail_with.toStdString());
        if (while_open)
            while_open(row);
    }
    QList<int> opened;
    QString fail_with; // a screen that fails as it opens
    std::function<void(const InterfaceRow&)> while_open; // what happens while the screen is open

};
