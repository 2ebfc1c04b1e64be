#pragma once
// What the workstations of the crash and power-cut tests share: they start
// as the program does and pay as a cashier pressing "Без сдачи" would.
#include "AppContext.h"
#include "FiscalDeviceFactory.h"
#include "OrderPayment.h"
#include "TDM_BASE.h"

#include <cstdio>
#include <memory>

namespace workstation_child {

// Pays what is due in the first payment type (cash), as "Без сдачи" does.
class ExactCash : public PaymentDialogs
{
public:
    int exec_pay_form(PayFormLogic& form) override
    {
        form.choose_type(0);
        return form.btn_pay_without_cashClick() ? form.result : pay_result::kCancel;
    }
    bool exec_divide_pay(DividePayLogic&) override { return false; }
};

// Connects as the program's start does; says why on standard error when it cannot.
inline bool connect_as_the_program(AppContext& ctx)
{
    if (ctx.base().connect_stored_workstation())
        return true;
    std::fprintf(stderr, "not connected\n");
    return false;
}

// Employee 1 at the cashier's desk, registering sales on the emulated
// Shtrih register; the devices stay installed while the answer lives.
inline std::unique_ptr<FiscalDeviceFactory> cashier_with_emulated_register(AppContext& ctx)
{
    ctx.run().employee_id = 1;
    ctx.run().interface_code = 2;
    ctx.workplace().use_FR = 1;
    ctx.workplace().which_fr_use = 0;
    auto devices = std::make_unique<FiscalDeviceFactory>(ctx);
    devices->install();
    return devices;
}

} // namespace workstation_child
