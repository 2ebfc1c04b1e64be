#pragma once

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
    }
    QList<int> opened;
    QString fail_with; // a screen that fails as it opens

};
