#pragma once

#include "DeviceBackend.h"
#include "RegisterPasswords.h"

#include <QHash>

class Clock;
class ShtrihEmulator;
class AtolEmulator;
class PortRegisterEmulator;
class DisplayEmulator;
class PrintDriverEmulator;

// The emulated devices, one of each, kept for the run: every driver object
// created for a program identifier talks to the same device, as several
// driver objects of one real register would. Their tapes and states live in
// `data_dir`.
class EmulatedBackend : public DeviceBackend
{
public:
    // `configured` holds the passwords the emulated registers are set up with.
    EmulatedBackend(QString data_dir, const Clock& clock, RegisterPasswords configured);
    ~EmulatedBackend() override;

    std::shared_ptr<AutomationObject> create_object(const QString& prog_id, QString* error) override;
    std::shared_ptr<ReceiptPrinterLibrary> load_library(const QString& file_name, QString* error) override;

    // Fault: creating `prog_id` (or loading that library) fails with `error`.
    void fail_loading(const QString& prog_id, const QString& error);

    ShtrihEmulator& shtrih();
    AtolEmulator& atol();
    PortRegisterEmulator& port_register();
    DisplayEmulator& display();
    PrintDriverEmulator& print_driver();

private:
    QString data_dir_;
    const Clock& clock_;
    RegisterPasswords configured_;
    QHash<QString, QString> load_failures_;
    std::shared_ptr<ShtrihEmulator> shtrih_;
    std::shared_ptr<AtolEmulator> atol_;
    std::shared_ptr<PortRegisterEmulator> port_;
    std::shared_ptr<DisplayEmulator> display_;
    std::shared_ptr<PrintDriverEmulator> print_driver_;
};

// The back-end the workstation option "device_backend" names: the emulated
// devices only for "emulator". No name, or a name without a back-end in this
// build, gives one whose every driver fails to load with a text saying so.
std::unique_ptr<DeviceBackend> make_device_backend(AppContext& ctx);
