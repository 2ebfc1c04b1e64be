#pragma once
// What the workstations of the crash and power-cut tests share: they start
// as the program does and pay as a cashier pressing "Без сдачи" would.
#include "AppContext.h"
#include "FiscalDeviceFactory.h"
#include "OrderPayment.h"
#include "TDM_BASE.h"
#include "sql_util.h"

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

// Connects to the workstation's stored database and its log database, as
// the program's start does; says why on standard error when it cannot.
inline bool connect_as_the_program(AppContext& ctx)
{
    TDM_BASE& base = ctx.base();
    TDM_BASE::ConnectionParams p = base.stored_params();
    if (p.base_type.isEmpty())
        p.base_type = QStringLiteral("sqlite");
    if (!sql::is_mysql_type(p.base_type))
        base.fix_database_file_names();
    if (!base.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password) || !base.connectToLogsDb()) {
        std::fprintf(stderr, "not connected\n");
        return false;
    }
    return true;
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
