#pragma once

#include "FiscalDevices.h"
#include "FiscalRegisters.h"

// What the fiscal register section of the workstation settings screen does
// with the devices, without the screen: choosing the register kind, the
// driver test, cancelling or closing a receipt left on the ATOL register,
// creating the Micro-F driver and testing the receipt-printer library.
class FiscalSettingsActions
{
public:
    FiscalSettingsActions(FiscalDevices& devices, FiscalRegisters& registers) : d_(devices), registers_(registers) {}

    // Stores `which_fr_use` and, when the workplace uses a register, creates
    // its driver at once; a driver that cannot be created is shown for 4000 ms.
    void choose_register_kind(int kind);
    // "Тест драйвера": the driver's own settings dialog (kinds 0, 2, 3) or the
    // port register's status (1). Empty when done, else the text to show.
    QString driver_test(int kind);
    // "Аннулировать чек": the receipt left open on the ATOL register is cancelled.
    QString atol_cancel_check();
    // "Закрыть чек": GetStatus, then CloseCheck.
    QString atol_close_check();
    // "Создать" for the Micro-F: "Succes create FR-micro" or the error text.
    QString create_micro_F();
    // The receipt-printer library's test on the plug-in tab: the text to show.
    QString print_driver_test() { return registers_.print_driver().test_connection(); }

    // The online fiscal service of the workplace: none, Web-Kassa (kind 99,
    // "use_web_kassa_free" on) or the iKKM device (kind 4).
    enum class OnlineService { None, WebKassa, Ikkm };
    void choose_online_service(OnlineService service);
    OnlineService online_service();
    // "Регистрация кассы": the Web-Kassa library asks for the login; the text to show.
    QString web_kassa_registration();
    // The registration data kept for the receipts, one line each.
    QString web_kassa_data();
    // "Тест iKKM" with the typed address and key: the text to show.
    QString ikkm_test(const QString& address, const QString& key)
    {
        return registers_.ikkm().test_and_store(address, key);
    }
    QString ikkm_address() { return registers_.ikkm().address(); }

private:
    QString call_on(const QString& prog_id, const QStringList& methods, bool enable);

    FiscalDevices& d_;
    FiscalRegisters& registers_;
};
