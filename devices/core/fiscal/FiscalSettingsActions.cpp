/*
 * Performs the fiscal actions of the settings screen on the devices. These are storing the
 * register kind and the online service, testing or creating driver objects, running the cancel and
 * close methods on the kind 2/3 driver, and putting together the stored online-service
 * registration data. Driver methods run through `call_on`, which turns a non-zero method result or
 * a `DeviceError` into the text to show. An empty text means success.
 */
#include "FiscalSettingsActions.h"

#include "AppContext.h"
#include "RegisterPasswords.h"
#include "TDM_BASE.h"
#include "UserPort.h"

void FiscalSettingsActions::choose_register_kind(int kind)
{
    DeviceSession session(d_);
    // Written both to the stored settings and to the in-memory workplace, so register calls see
    // the new kind at once.
    d_.ctx().settings().write(QStringLiteral("which_fr_use"), QString::number(kind));
    d_.ctx().update_workplace([kind](WorkplaceSettings& w) { w.which_fr_use = kind; });
    // With no register in use, only the choice is stored.
    if (d_.ctx().workplace().use_FR != 1)
        return;
    QString prog_id;
    switch (kind) {
    case 0: prog_id = driver_ids::shtrih; break;
    case 1: prog_id = driver_ids::port_register; break;
    case 2:
    case 3: prog_id = driver_ids::atol; break;
    default: return; // iKKM shows its own panel; the others have no driver object
    }
    QString error;
    // The driver is created only to prove that it can be; a failure is shown, closing itself after
    // 4000 ms, and logged.
    if (!d_.driver(prog_id, &error)) {
        MessageOptions shown;
        shown.auto_close = true;
        shown.auto_close_ms = 4000;
        d_.show(QStringLiteral("Не удалось загрузить драйвер Штрих-Light-ФР-К") + error, shown);
        d_.log(QStringLiteral("Не удалось загрузить драйвер Штрих-Light-ФР-К, AddIn.DrvFR!") + error);
        return;
    }
    // Kind 1 is also checked by its status, and any status other than `check_ok` is shown.
    if (kind == 1) {
        const QString status = registers_.port_register().getFR_PORTstatus();
        if (status != fiscal_status::check_ok)
            d_.show(status);
    }
}

QString FiscalSettingsActions::call_on(const QString& prog_id, const QStringList& methods, bool enable)
{
    DeviceSession session(d_);
    QString error;
    auto fr = d_.driver(prog_id, &error);
    if (!fr)
        return error;
    try {
        // Only with `enable` is the device enabled, given the registration password and put into
        // Mode 1 through SetMode before the methods run.
        if (enable) {
            fr->set(QStringLiteral("DeviceEnabled"), true);
            fr->set(QStringLiteral("Password"), RegisterPasswords::load(d_.ctx()).atol_registration);
            fr->set(QStringLiteral("Mode"), 1);
            fr->call(QStringLiteral("SetMode"));
        }
        for (const QString& method : methods) {
            // Methods run in order, and the first non-zero result stops the run and returns "code.
            // description", e.g. "-3. <description>".
            if (fr->call(method) != 0) {
                // Driver kind 0 names its description property differently from the kind 2/3
                // driver.
                const QString description = fr->get_text(prog_id == driver_ids::shtrih
                                                               ? QStringLiteral("ResultCodeDescription")
                                                               : QStringLiteral("ResultDescription"));
                return QString::number(fr->get_int(QStringLiteral("ResultCode"))) + QStringLiteral(". ") + description;
            }
        }
        if (enable)
            fr->set(QStringLiteral("DeviceEnabled"), false);
        // An empty text means every method succeeded, which is the contract of `driver_test`.
        return {};
    } catch (const DeviceError& e) {
        d_.log_exception(QStringLiteral("Тест драйвера: "), e.text());
        return e.text();
    }
}

QString FiscalSettingsActions::driver_test(int kind)
{
    switch (kind) {
    case 0: return call_on(driver_ids::shtrih, {QStringLiteral("ShowProperties")}, false);
    case 1: {
        // Kind 1 has no settings dialog, so its status check serves as the test; empty when ready.
        DeviceSession session(d_);
        const QString status = registers_.port_register().getFR_PORTstatus();
        return status == fiscal_status::check_ok ? QString() : status;
    }
    case 2:
    case 3: return call_on(driver_ids::atol, {QStringLiteral("ShowProperties")}, false);
    default: return QStringLiteral("Для этого типа ФР нет теста драйвера");
    }
}

QString FiscalSettingsActions::atol_cancel_check()
{
    return call_on(driver_ids::atol, {QStringLiteral("CancelCheck")}, true);
}

QString FiscalSettingsActions::atol_close_check()
{
    // GetStatus runs first, and CloseCheck runs only if GetStatus returned 0.
    return call_on(driver_ids::atol, {QStringLiteral("GetStatus"), QStringLiteral("CloseCheck")}, true);
}

QString FiscalSettingsActions::create_micro_F()
{
    DeviceSession session(d_);
    QString error;
    // Success only shows that the kind 2/3 driver object could be created.
    return d_.driver(driver_ids::atol, &error) ? QStringLiteral("Succes create FR-micro") : error;
}

void FiscalSettingsActions::choose_online_service(OnlineService service)
{
    // "use_web_kassa_free" is stored "1" only for that service.
    d_.ctx().settings().write(QStringLiteral("use_web_kassa_free"),
                              service == OnlineService::WebKassa ? QStringLiteral("1") : QStringLiteral("0"));
    // For example, Ikkm stores "0" and kind 4, while None stores "0" and kind 0, so choosing none
    // switches to register kind 0.
    choose_register_kind(service == OnlineService::WebKassa ? 99 : service == OnlineService::Ikkm ? 4 : 0);
}

FiscalSettingsActions::OnlineService FiscalSettingsActions::online_service()
{
    // Read from the in-memory workplace, so it reflects `choose_register_kind` at once.
    switch (d_.ctx().workplace().which_fr_use) {
    case 99: return OnlineService::WebKassa;
    case 4: return OnlineService::Ikkm;
    default: return OnlineService::None;
    }
}

QString FiscalSettingsActions::web_kassa_registration()
{
    if (online_service() != OnlineService::WebKassa)
        return QStringLiteral("Сначала включите Web-Kassa.");
    const QString result = registers_.web_kassa().register_cash_desk();
    // A failed registration returns the library's text unchanged; a success appends the stored
    // data.
    if (result != fiscal_status::ok)
        return result;
    return QStringLiteral("Касса зарегистрирована в Web-Kassa.\r\n") + web_kassa_data();
}

QString FiscalSettingsActions::web_kassa_data()
{
    TDM_BASE& base = d_.ctx().base();
    // Each field is read from the database options on every call.
    const auto option = [&base](const char* name) { return base.get_option(QLatin1String(name)); };
    return QStringLiteral("ЗНК: ") + option("web_kassa_factory_number") + QStringLiteral("   ИНК: ") + option("web_kassa_ink")
        + QStringLiteral("\r\nРНК: ") + option("web_kassa_rnk") + QStringLiteral("   БИН: ") + option("web_kassa_bin")
        + QStringLiteral("\r\nАдрес: ") + option("web_kassa_domen");
}
