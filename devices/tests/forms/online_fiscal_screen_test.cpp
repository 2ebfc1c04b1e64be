/*
 * Drives the online fiscal settings form with real widget clicks on a fresh schema. Its devices
 * come from a FiscalDeviceFactory over an emulated backend, and an emulated iKKM device listens on
 * loopback. Before each test the fixture installs the factory, points Web-Kassa at the build's
 * plugin folder and starts the device. Teardown stops the device before releasing the factory.
 * Tests find widgets by object name and check the workplace, the stored settings, the database
 * options and the shown messages.
 */
#include "DatabaseTest.h"
#include "EmulatedBackend.h"
#include "FiscalDeviceFactory.h"
#include "IkkmDeviceServer.h"
#include "IkkmTexts.h"
#include "ScriptedPort.h"
#include "TFM_ONLINE_FISCAL.h"
#include "TDM_BASE.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// "Онлайн-касса" on a fresh workstation with the emulated devices, the
// build's Web-Kassa library and an emulated iKKM device on loopback.
class OnlineFiscalScreen : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(load_schema());
        // The backend keeps its state in the data folder and uses the context's clock and the
        // stored register passwords.
        auto backend = std::make_unique<EmulatedBackend>(ctx().paths().data_dir, ctx().clock(), RegisterPasswords::load(ctx()));
        factory = std::make_unique<FiscalDeviceFactory>(ctx(), std::move(backend));
        factory->install();
        factory->registers().web_kassa().set_library_folders({QStringLiteral(ZERIMO_PLUGIN_DIR)});
        ctx().workplace().use_FR = 1;
        QString error;
        // Port 0 lets the system choose a free port; device.address() later gives the real address
        // to type into the form.
        ASSERT_TRUE(device.start("127.0.0.1", 0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The device stops first, then the factory is released, and only then the database fixture
        // ends.
        device.stop();
        factory.reset();
        DatabaseTest::TearDown();
    }
    template <class W>
    W* child(QWidget& form, const char* name)
    {
        // A missing widget records a failure that names it, and null is returned.
        W* w = form.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<FiscalDeviceFactory> factory;
    // The emulated device accepts the key 5150, which the iKKM test enters after a wrong one.
    IkkmDeviceServer device{QStringLiteral("5150")};
};
ZERIMO_ON_BOTH_ENGINES(OnlineFiscalScreen);

TEST_P(OnlineFiscalScreen, WebKassaIsChosenAndTheCashRegisterRegistered)
{
    TFM_ONLINE_FISCAL form(ctx(), factory->settings_actions());
    form.show();
    auto* reg = child<QPushButton>(form, "btn_web_kassa_register");
    EXPECT_FALSE(reg->isEnabled()) << "only with Web-Kassa on";

    // Choosing Web-Kassa sets kind 99 in both the workplace and the stored settings, and enables
    // the registration button.
    QTest::mouseClick(child<QPushButton>(form, "btn_service_web_kassa"), Qt::LeftButton);
    EXPECT_EQ(ctx().workplace().which_fr_use, 99);
    EXPECT_EQ(ctx().settings().read("use_web_kassa_free"), "1");
    EXPECT_EQ(ctx().settings().read("which_fr_use"), "99");
    ASSERT_TRUE(reg->isEnabled());

    // Registration shows a confirmation, stores the factory number as an option and lists it in
    // the form's data label.
    QTest::mouseClick(reg, Qt::LeftButton);
    ASSERT_FALSE(port().shown().isEmpty());
    EXPECT_TRUE(port().shown().last().startsWith("Касса зарегистрирована в Web-Kassa.")) << port().shown().last().toStdString();
    EXPECT_EQ(base().get_option("web_kassa_factory_number"), "SWK00032685");
    EXPECT_TRUE(child<QLabel>(form, "lbl_web_kassa_data")->text().contains("ЗНК: SWK00032685"));

    // Off again: no online service, the register kind back to 0.
    QTest::mouseClick(child<QPushButton>(form, "btn_service_none"), Qt::LeftButton);
    // Choosing no service sets the kind back to 0, clears the Web-Kassa setting and disables
    // registration.
    EXPECT_EQ(ctx().workplace().which_fr_use, 0);
    EXPECT_EQ(ctx().settings().read("use_web_kassa_free"), "0");
    EXPECT_FALSE(reg->isEnabled());
}

TEST_P(OnlineFiscalScreen, TheIkkmTestStoresTheAddressAndTheKey)
{
    TFM_ONLINE_FISCAL form(ctx(), factory->settings_actions());
    form.show();
    QTest::mouseClick(child<QPushButton>(form, "btn_service_ikkm"), Qt::LeftButton);
    EXPECT_EQ(ctx().workplace().which_fr_use, 4);

    auto* address = child<QLineEdit>(form, "edt_ikkm_ip");
    auto* key = child<QLineEdit>(form, "edt_ikkm_key");
    // The key field hides its input.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    address->setText(device.address());
    key->setText("1234");
    QTest::mouseClick(child<QPushButton>(form, "btn_ikkm_test"), Qt::LeftButton);
    // A wrong key gives the device's -1 error text and stores no address.
    EXPECT_EQ(port().shown().last(), ikkm_error_text("-1"));
    EXPECT_EQ(base().get_option("iKKMip", "0"), "0") << "nothing stored on a failed test";

    key->setText("5150");
    // With the right key, the test stores the address as an option and passes the key to the iKKM
    // register.
    QTest::mouseClick(child<QPushButton>(form, "btn_ikkm_test"), Qt::LeftButton);
    EXPECT_EQ(port().shown().last(), ikkm_texts::connected);
    EXPECT_EQ(base().get_option("iKKMip"), device.address());
    EXPECT_EQ(factory->registers().ikkm().api_key(), "5150");
    EXPECT_TRUE(key->text().isEmpty()) << "the key does not stay on the screen";
}

} // namespace
