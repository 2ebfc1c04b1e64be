#pragma once

#include "MainLogic.h"

// Records the interfaces opened instead of showing their screens.
class RecordingScreens : public InterfaceScreens
{
public:
    void open_interface_screen(const InterfaceRow& row) override { opened << row.value; }
    QList<int> opened;
};
