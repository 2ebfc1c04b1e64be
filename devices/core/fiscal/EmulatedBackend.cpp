/*
 * Puts the emulated devices behind the DeviceBackend interface. Each emulator is built on first
 * request and kept in a shared pointer, so create_object, load_library and the typed accessors all
 * hand out the same instance. Program identifiers and library names are matched without regard to
 * case, and a failure set with fail_loading takes precedence over any match. make_device_backend
 * picks this back-end only when the workstation option names the emulator and otherwise returns
 * one that refuses every load. fiscal_backend_warning builds the warning that matches that choice
 * when the register is in use.
 */
#include "EmulatedBackend.h"

#include "AppContext.h"
#include "AtolEmulator.h"
#include "DisplayEmulator.h"
#include "PortRegisterEmulator.h"
#include "PrintDriverEmulator.h"
#include "ShtrihEmulator.h"

EmulatedBackend::EmulatedBackend(QString data_dir, const Clock& clock, RegisterPasswords configured)
    : data_dir_(std::move(data_dir)), clock_(clock), configured_(std::move(configured))
{
}

EmulatedBackend::~EmulatedBackend() = default;

ShtrihEmulator& EmulatedBackend::shtrih()
{
    // The emulator is built on first use and kept for the run, so later writes, tapes and counters
    // all land on one object. Only the Atol and port register emulators are given the configured
    // passwords.
    if (!shtrih_)
        shtrih_ = std::make_shared<ShtrihEmulator>(data_dir_, clock_);
    return *shtrih_;
}

AtolEmulator& EmulatedBackend::atol()
{
    if (!atol_)
        atol_ = std::make_shared<AtolEmulator>(data_dir_, clock_, configured_.atol_registration, configured_.atol_x);
    return *atol_;
}

PortRegisterEmulator& EmulatedBackend::port_register()
{
    if (!port_)
        port_ = std::make_shared<PortRegisterEmulator>(data_dir_, clock_, configured_.port_operator);
    return *port_;
}

DisplayEmulator& EmulatedBackend::display()
{
    if (!display_)
        display_ = std::make_shared<DisplayEmulator>(data_dir_, clock_);
    return *display_;
}

PrintDriverEmulator& EmulatedBackend::print_driver()
{
    if (!print_driver_)
        print_driver_ = std::make_shared<PrintDriverEmulator>(data_dir_);
    return *print_driver_;
}

void EmulatedBackend::fail_loading(const QString& prog_id, const QString& error)
{
    // The key is lower-cased, and the lookups in create_object and load_library lower-case too, so
    // any spelling matches. A second call for the same identifier replaces the earlier error.
    load_failures_.insert(prog_id.toLower(), error);
}

std::shared_ptr<AutomationObject> EmulatedBackend::create_object(const QString& prog_id, QString* error)
{
    // The injected failure is checked before the known identifiers, so it also hides a driver that
    // would otherwise be created. error is dereferenced on every failure path, so it must not be
    // null.
    const auto failure = load_failures_.constFind(prog_id.toLower());
    if (failure != load_failures_.constEnd()) {
        *error = failure.value();
        return nullptr;
    }
    if (prog_id.compare(driver_ids::shtrih, Qt::CaseInsensitive) == 0) {
        // Calling the accessor makes sure the shared pointer exists, and the caller then shares
        // ownership of it with this back-end.
        shtrih();
        return shtrih_;
    }
    if (prog_id.compare(driver_ids::atol, Qt::CaseInsensitive) == 0) {
        atol();
        return atol_;
    }
    if (prog_id.compare(driver_ids::port_register, Qt::CaseInsensitive) == 0) {
        port_register();
        return port_;
    }
    if (prog_id.compare(driver_ids::display, Qt::CaseInsensitive) == 0) {
        display();
        return display_;
    }
    *error = QStringLiteral("Класс не зарегистрирован: ") + prog_id;
    return nullptr;
}

std::shared_ptr<ReceiptPrinterLibrary> EmulatedBackend::load_library(const QString& file_name, QString* error)
{
    const auto failure = load_failures_.constFind(file_name.toLower());
    if (failure != load_failures_.constEnd()) {
        *error = failure.value();
        return nullptr;
    }
    // Only the print driver is served as a library; any other file name fails with a
    // module-not-found text.
    if (file_name.compare(driver_ids::print_driver, Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("Не найден модуль ") + file_name;
        return nullptr;
    }
    print_driver();
    return print_driver_;
}

namespace {

// No back-end chosen, or one this build does not have: nothing can be created.
class MissingBackend : public DeviceBackend
{
public:
    explicit MissingBackend(QString name) : name_(std::move(name)) {}
    std::shared_ptr<AutomationObject> create_object(const QString& prog_id, QString* error) override
    {
        *error = text(prog_id);
        return nullptr;
    }
    std::shared_ptr<ReceiptPrinterLibrary> load_library(const QString& file_name, QString* error) override
    {
        *error = text(file_name);
        return nullptr;
    }

private:
    QString text(const QString& what) const
    {
        // An empty name means the option was not set, since make_device_backend trims it first.
        // Any other name is one that has no back-end in this build.
        if (name_.isEmpty())
            return QStringLiteral("Устройства не подключены: не выбрано подключение устройств (настройка %1), "
                                  "%2 недоступен")
                .arg(kDeviceBackendOption, what);
        return QStringLiteral("Подключение устройств \"%1\" недоступно в этой сборке (%2)").arg(name_, what);
    }
    QString name_;
};

} // namespace

std::unique_ptr<DeviceBackend> make_device_backend(AppContext& ctx)
{
    // The value is trimmed so that surrounding spaces still select the emulator. Any other value,
    // empty included, gives MissingBackend.
    const QString name = ctx.settings().read(kDeviceBackendOption).trimmed();
    if (name == kEmulatedBackend)
        return std::make_unique<EmulatedBackend>(ctx.paths().data_dir, ctx.clock(), RegisterPasswords::load(ctx));
    return std::make_unique<MissingBackend>(name);
}

QString fiscal_backend_warning(bool use_fr, const QString& backend_name)
{
    // There is no warning when the register is not in use. Otherwise one of three texts is chosen:
    // emulated, not configured, or named but unavailable.
    if (!use_fr)
        return {};
    const QString name = backend_name.trimmed();
    if (name == kEmulatedBackend)
        return QStringLiteral("Внимание: фискальный регистратор эмулируется (%1 = %2), чеки не регистрируются на "
                              "настоящем ФР")
            .arg(kDeviceBackendOption, name);
    if (name.isEmpty())
        return QStringLiteral("Внимание: фискальный регистратор не подключен (не задана настройка %1), чеки не "
                              "регистрируются и оплата с ФР невозможна")
            .arg(kDeviceBackendOption);
    return QStringLiteral("Внимание: фискальный регистратор не подключен: подключение устройств \"%1\" недоступно в "
                          "этой сборке, оплата с ФР невозможна")
        .arg(name);
}
