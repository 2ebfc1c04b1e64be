/*
 * Tests for the TFM_CONNECT connection form. The fixture opens the form over a TestContext's
 * settings and installation. It gives the form a connect step that records each ConnectionParams
 * it receives and returns step_answer. Tests find fields and buttons by object name to drive the
 * form. They check the starting values, refusal of bad database names, what is written to the
 * settings on success and failure, the sqlite choice, and leaving without connecting.
 */
#include "GuiDriver.h"
#include "Screenshots.h"
#include "TFM_CONNECT.h"
#include "TFM_MESSAGE.h"
#include "TestContext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class ConnectForm : public testing::Test
{
protected:
    ConnectForm()
    {
        // Set before any form opens, so the first test can expect this password in edt_password.
        t.ctx().installation().default_mysql_password = "inst-Pa55";
    }

    std::unique_ptr<TFM_CONNECT> open_form()
    {
        // The connect step records the params and returns step_answer. A test can therefore make
        // the attempt succeed or fail and inspect exactly what the form tried.
        auto form = std::make_unique<TFM_CONNECT>(t.ctx().settings(), t.ctx().installation(),
                                                  [this](const TDM_BASE::ConnectionParams& p) {
                                                      tried.push_back(p);
                                                      return step_answer;
                                                  });
        form->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static QLineEdit* field(TFM_CONNECT* form, const char* name) { return form->findChild<QLineEdit*>(name); }

    static void set_field(TFM_CONNECT* form, const char* name, const QString& value)
    {
        QLineEdit* f = field(form, name);
        // Clearing first makes the typed value replace the default instead of being added to it.
        f->clear();
        type_text(f, value);
    }

    static void click_connect(TFM_CONNECT* form)
    {
        QTest::mouseClick(form->findChild<QPushButton*>("btn_connect"), Qt::LeftButton);
    }

    TestContext t;
    std::vector<TDM_BASE::ConnectionParams> tried;
    // Connection attempts succeed unless a test sets this to false before opening the form.
    bool step_answer = true;
};

TEST_F(ConnectForm, StartsFromTheDefaultsOfAFreshWorkstation)
{
    auto form = open_form();
    save_screenshot(form.get(), "connect_form");
    EXPECT_EQ(form->form_values().base_type, "mysql");
    EXPECT_TRUE(form->findChild<QPushButton*>("btn_type_mysql")->isChecked());
    EXPECT_EQ(field(form.get(), "edt_user")->text(), "root");
    EXPECT_EQ(field(form.get(), "edt_password")->text(), "inst-Pa55");
    EXPECT_EQ(field(form.get(), "edt_password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(form.get(), "edt_database")->text(), "zerimo");
    EXPECT_EQ(field(form.get(), "edt_server")->text(), "127.0.0.1");
    EXPECT_EQ(field(form.get(), "edt_port")->text(), "3306");
    // The hint must name the package in double quotes.
    EXPECT_TRUE(form->findChild<QLabel*>("lbl_server_hint")->text().contains("\"mariadb-server\""));
}

TEST_F(ConnectForm, StartsFromTheStoredValues)
{
    WorkstationSettings& s = t.ctx().settings();
    s.write("base_user_name", "kassa");
    s.write("base_user_pass", "stored-secret");
    s.write("base_name", "cafe_1");
    s.write("server", "10.0.0.5");
    s.write("server_port", "3307");
    s.write("base_type", "mariaDB");
    auto form = open_form();
    EXPECT_EQ(form->form_values().base_type, "mariaDB");
    EXPECT_EQ(form->form_values().user_name, "kassa");
    EXPECT_EQ(form->form_values().password, "stored-secret");
    EXPECT_EQ(form->form_values().db_name, "cafe_1");
    EXPECT_EQ(form->form_values().server, "10.0.0.5");
    EXPECT_EQ(form->form_values().port, "3307");
}

TEST_F(ConnectForm, RefusesABadDatabaseNameAndPutsBackTheDefault)
{
    // Each name is refused because it starts with a non-letter, contains a space, or contains a
    // semicolon.
    const char* refused[] = {"-cafe", ".cafe", "1cafe", "@cafe", "_cafe", "ca fe", "cafe;drop"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        // A fresh form per name keeps one refusal from affecting the next. tried is shared by all
        // iterations, so its emptiness covers every name.
        auto form = open_form();
        set_field(form.get(), "edt_database", QString::fromUtf8(name));
        QString shown;
        // Registered before the click that opens the message. The handler records the text and
        // closes the message with its read button.
        on_next_modal<TFM_MESSAGE>([&shown](TFM_MESSAGE* message) {
            shown = message->shown_text();
            save_screenshot(message, "connect_form_bad_name");
            QTest::mouseClick(message->findChild<QPushButton*>("btn_read"), Qt::LeftButton);
        });
        click_connect(form.get());
        EXPECT_EQ(shown, "Ошибка!\nУкажите допустимое имя базы данных");
        // The restored default is "Zerimo", capitalised, unlike the "zerimo" a fresh workstation
        // starts with.
        EXPECT_EQ(field(form.get(), "edt_database")->text(), "Zerimo");
        EXPECT_TRUE(tried.empty()) << "no connection with a refused name";
        EXPECT_FALSE(form->connected());
        EXPECT_TRUE(form->isVisible());
    }
}

TEST_F(ConnectForm, ConnectsWithTheTypedValuesAndStoresThem)
{
    auto form = open_form();
    QTest::mouseClick(form->findChild<QPushButton*>("btn_type_mariaDB"), Qt::LeftButton);
    set_field(form.get(), "edt_user", "kassa");
    set_field(form.get(), "edt_password", "n3w-Secret");
    // Shows that underscores and points are accepted after a leading letter.
    set_field(form.get(), "edt_database", "Cafe_2.main");
    set_field(form.get(), "edt_server", "db.local");
    set_field(form.get(), "edt_port", "3310");
    click_connect(form.get());

    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].base_type, "mariaDB");
    EXPECT_EQ(tried[0].user_name, "kassa");
    EXPECT_EQ(tried[0].password, "n3w-Secret");
    EXPECT_EQ(tried[0].db_name, "Cafe_2.main");
    EXPECT_EQ(tried[0].server, "db.local");
    EXPECT_EQ(tried[0].port, "3310");
    EXPECT_TRUE(form->connected());
    EXPECT_EQ(form->result(), QDialog::Accepted);

    WorkstationSettings& s = t.ctx().settings();
    EXPECT_EQ(s.read("base_type"), "mariaDB");
    EXPECT_EQ(s.read("base_user_name"), "kassa");
    EXPECT_EQ(s.read("base_user_pass"), "n3w-Secret");
    EXPECT_EQ(s.read("base_name"), "Cafe_2.main");
    EXPECT_EQ(s.read("server"), "db.local");
    EXPECT_EQ(s.read("server_port"), "3310");
    // Reads the raw settings file: the settings return the password as typed, but its bytes must
    // not appear in the file.
    QFile store(s.file_name());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains("n3w-Secret")) << "the password is never stored in the clear";
}

TEST_F(ConnectForm, AFailedConnectionStoresNothingAndStaysOpen)
{
    step_answer = false;
    auto form = open_form();
    set_field(form.get(), "edt_server", "10.9.9.9");
    click_connect(form.get());
    EXPECT_EQ(tried.size(), 1u);
    EXPECT_FALSE(form->connected());
    EXPECT_TRUE(form->isVisible());
    // The "unset" fallback tells a key that was never written apart from one written empty.
    EXPECT_EQ(t.ctx().settings().read("server", "unset"), "unset");
}

TEST_F(ConnectForm, SqliteNeedsNoServerValues)
{
    auto form = open_form();
    QTest::mouseClick(form->findChild<QPushButton*>("btn_type_sqlite"), Qt::LeftButton);
    EXPECT_FALSE(field(form.get(), "edt_server")->isEnabled());
    EXPECT_FALSE(form->findChild<QLabel*>("lbl_server_hint")->isVisible());
    // With sqlite chosen, the form still makes one connection attempt with the server fields left
    // as they are.
    click_connect(form.get());
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].base_type, "sqlite");
    EXPECT_EQ(t.ctx().settings().read("base_type"), "sqlite");
}

TEST_F(ConnectForm, ExitClosesWithoutAConnection)
{
    auto form = open_form();
    QTest::mouseClick(form->findChild<QPushButton*>("btn_exit"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->connected());
    EXPECT_TRUE(tried.empty());
    // An empty read means exiting wrote no base type.
    EXPECT_EQ(t.ctx().settings().read("base_type"), "");
}

} // namespace
