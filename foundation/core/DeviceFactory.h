#pragma once

#include <QString>

// The devices that loading the workplace settings brings up: the fiscal
// register driver, the register used as a plain printer, the label scales and
// the order display connection. The device subsystem implements it; until it
// is linked, the plain factory below creates nothing and fails nothing.
class DeviceFactory
{
public:
    virtual ~DeviceFactory() = default;

    // Creates the fiscal register driver of the given kind; an error text, empty on success.
    virtual QString create_fiscal_register(int which_fr_use) { return {}; }
    // The ATOL-style register used as a plain printer.
    virtual QString create_fr_like_printer() { return {}; }
    // Massa-K label scales: the older (newer_model false) or newer model range.
    virtual void create_massa_k_scale(bool newer_model) {}
    // Whether the connection to the customers' order display can be opened.
    virtual bool order_display_available() { return true; }
};
