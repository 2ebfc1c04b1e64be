/*
 * Builds the modal connection dialog, prefilled from connection_values::read over the workstation
 * and installation settings, and owns a GuiPort for its own messages. build lays out the base-type
 * toggles, the credential and server fields and the button row, then base_type_changed enables the
 * server fields and the hint only for types that connection_values::uses_server accepts.
 * try_connect, reached from "Подключиться" or Return in any field, checks the database name, hands
 * the values to the caller's connect step and only when that step succeeds stores them and
 * accepts. add_button and add_action extend the button row and the title row after construction
 * through the buttons_ and title_row_ layouts that build keeps.
 */
#include "TFM_CONNECT.h"

#include "ConnectionValues.h"
#include "WorkstationSettings.h"
#include "database_name.h"
#include "touch_style.h"

#include <QButtonGroup>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFM_CONNECT::TFM_CONNECT(WorkstationSettings& settings, const InstallationSettings& installation,
                         ConnectStep connect_step, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , connect_step_(std::move(connect_step))
    , start_values_(connection_values::read(settings, installation))
    , messages_(nullptr, this)
{
    setObjectName(QStringLiteral("TFM_CONNECT"));
    setWindowTitle(QStringLiteral("Подключение к базе данных"));
    setModal(true);
    // build runs first, so the whole widget tree exists when settle_touch_layout is applied to the
    // dialog.
    build();
    settle_touch_layout(this);
}

void TFM_CONNECT::build()
{
    setMinimumWidth(860);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 20, 28, 24);
    column->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Подключение к базе данных"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    // The title's row also holds the further actions of the workstation settings.
    title_row_ = new QHBoxLayout;
    title_row_->addWidget(title, 1);
    column->addLayout(title_row_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);
    // The toggles are created and checked before the fields exist; make_base_type_choice connects
    // their signal only after the initial check, and the explicit base_type_changed call at the
    // end of build sets the first enabled state.
    add_row(grid, QStringLiteral("Тип базы"), make_base_type_choice());
    user_ = make_field("edt_user", start_values_.user_name);
    password_ = make_field("edt_password", start_values_.password);
    // Only the echo changes; the text itself stays as typed, and form_values does not trim it, so
    // leading or trailing spaces remain part of the password.
    password_->setEchoMode(QLineEdit::Password);
    database_ = make_field("edt_database", start_values_.db_name);
    server_ = make_field("edt_server", start_values_.server);
    port_ = make_field("edt_port", start_values_.port);
    // The validator makes only whole numbers from 1 to 65535 acceptable; it belongs to port_,
    // which deletes it.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    port_->setFixedWidth(150);
    add_row(grid, QStringLiteral("Пользователь"), user_);
    add_row(grid, QStringLiteral("Пароль"), password_);
    add_row(grid, QStringLiteral("База данных"), database_);
    // The port shares the server's row: the form has to fit a 768-pixel screen.
    auto* server_row = new QHBoxLayout;
    server_row->setSpacing(16);
    server_row->addWidget(server_, 1);
    server_row->addWidget(new QLabel(QStringLiteral("Порт"), this));
    server_row->addWidget(port_);
    add_row(grid, QStringLiteral("Сервер"), server_row);
    column->addLayout(grid);

    // Linux has no bundled server installer; a server comes from the
    // distribution, so the form only says where to get it.
    server_hint_ = new QLabel(
        QStringLiteral("Если сервер баз данных еще не установлен, установите MariaDB менеджером пакетов системы "
                       "(пакет \"mariadb-server\") и повторите подключение."),
        this);
    server_hint_->setObjectName(QStringLiteral("lbl_server_hint"));
    server_hint_->setProperty("role", "hint");
    server_hint_->setWordWrap(true);
    column->addWidget(server_hint_);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    // Kept so add_button can insert further buttons into this row later.
    buttons_ = buttons;
    buttons->setSpacing(16);
    auto* exit = new QPushButton(QStringLiteral("Выход"), this);
    exit->setObjectName(QStringLiteral("btn_exit"));
    exit->setProperty("role", "secondary");
    auto* connect_button = new QPushButton(QStringLiteral("Подключиться"), this);
    connect_button->setObjectName(QStringLiteral("btn_connect"));
    connect_button->setProperty("role", "primary");
    // Without auto-default neither button becomes the dialog's default, so Return in a field
    // reaches try_connect only through returnPressed and not also through a default button.
    for (QPushButton* button : {exit, connect_button}) {
        button->setAutoDefault(false);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);

    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(connect_button, &QPushButton::clicked, this, &TFM_CONNECT::try_connect);
    for (QLineEdit* field : {user_, password_, database_, server_, port_})
        connect(field, &QLineEdit::returnPressed, this, &TFM_CONNECT::try_connect);
    // Sets the fields' enabled state and the hint for the initially checked type, since the toggle
    // signal was connected after that check.
    base_type_changed();
}

// Three big toggles rather than a drop-down list: one touch, nothing to
// unfold, and the choice is readable at a glance.
QLayout* TFM_CONNECT::make_base_type_choice()
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(10);
    base_types_ = new QButtonGroup(this);
    base_types_->setExclusive(true);
    // The workstation's own type when it has one (opened from the settings
    // of a running till, "Подключиться" must not switch it to a server).
    const QString stored = settings_.read(QStringLiteral("base_type"));
    // A stored type that is empty or not among connection_values::base_types() falls back to
    // "mysql"; a stored known type is kept so reopening does not change it.
    const QString chosen = connection_values::base_types().contains(stored) ? stored : QStringLiteral("mysql");
    for (const QString& type : connection_values::base_types()) {
        auto* toggle = new QPushButton(type, this);
        toggle->setObjectName(QStringLiteral("btn_type_") + type);
        toggle->setCheckable(true);
        toggle->setAutoDefault(false);
        // Without a stored type the form is offered because the connection
        // failed; a server database is what usually needs new values.
        toggle->setChecked(type == chosen);
        base_types_->addButton(toggle);
        layout->addWidget(toggle, 1);
    }
    // When the checked toggle moves, the group signals once for the toggle turned off and once for
    // the one turned on; filtering on checked runs base_type_changed once per switch.
    connect(base_types_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked)
            base_type_changed();
    });
    return layout;
}

QLineEdit* TFM_CONNECT::make_field(const char* object_name, const QString& value)
{
    auto* field = new QLineEdit(value, this);
    field->setObjectName(QLatin1String(object_name));
    return field;
}

void TFM_CONNECT::add_row(QGridLayout* grid, const QString& label, QWidget* field)
{
    // Each call places its label and field on a row below any already added, so rows appear in the
    // order of the add_row calls.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label, this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(field, row, 1);
}

void TFM_CONNECT::add_row(QGridLayout* grid, const QString& label, QLayout* fields)
{
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label, this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(fields, row, 1);
}

QString TFM_CONNECT::base_type() const
{
    QAbstractButton* checked = base_types_->checkedButton();
    // The toggle's caption is the type name itself, as make_base_type_choice labels each toggle
    // with it; with nothing checked this gives an empty string.
    return checked ? checked->text() : QString();
}

void TFM_CONNECT::base_type_changed()
{
    // The fields are disabled rather than hidden or cleared, so their values stay and form_values
    // still reads them for any type.
    const bool server = connection_values::uses_server(base_type());
    for (QLineEdit* field : {user_, password_, database_, server_, port_})
        field->setEnabled(server);
    server_hint_->setVisible(server);
}

TDM_BASE::ConnectionParams TFM_CONNECT::form_values() const
{
    // Every value is trimmed except the password, which is passed exactly as typed.
    TDM_BASE::ConnectionParams p;
    p.base_type = base_type();
    p.user_name = user_->text().trimmed();
    p.password = password_->text();
    p.db_name = database_->text().trimmed();
    p.server = server_->text().trimmed();
    p.port = port_->text().trimmed();
    return p;
}

void TFM_CONNECT::try_connect()
{
    const TDM_BASE::ConnectionParams values = form_values();
    // Only server types have their database name checked; a refused name is replaced by
    // database_name_fallback, the connect step is not run, nothing is stored and the person must
    // press again.
    if (connection_values::uses_server(values.base_type) && !is_allowed_database_name(values.db_name)) {
        MessageOptions options;
        options.sound = 0;
        messages_.show_message(database_name_refusal(), options);
        database_->setText(database_name_fallback());
        return;
    }
    // An empty connect step counts as a failed connection: the form stays open and connected()
    // stays false.
    if (!connect_step_ || !connect_step_(values))
        return; // the connection step has told the person why; the form stays for another try
    // Values are stored only after a successful connection and before accept, so a caller reading
    // the settings after the dialog returns finds the values that connected.
    connection_values::store(settings_, values);
    connected_ = true;
    accept();
}

void TFM_CONNECT::add_button(const QString& text, const QString& object_name, std::function<void()> action)
{
    // Raised on every call; the width only grows from build's 860.
    setMinimumWidth(960); // three buttons side by side keep their texts whole
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setProperty("role", "secondary");
    button->setAutoDefault(false);
    // With "Выход" and "Подключиться" in the row (count 2) the button goes to index 1, between
    // them; a further call again lands just before "Подключиться", so added buttons keep the order
    // of the calls.
    buttons_->insertWidget(buttons_->count() - 1, button, 1);
    connect(button, &QPushButton::clicked, this, std::move(action));
}

QPushButton* TFM_CONNECT::add_action(const QString& object_name, const QString& text, const std::function<void()>& action)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
    // Its whole caption in the stylesheet's large type; the title wraps to give way.
    button->setMinimumWidth(std::max(360, int(text.size()) * 19));
    // The title added by build is the row's first item; letting it wrap allows it to shrink for
    // the new button. qobject_cast gives null, and the step is skipped, if that item is not a
    // label.
    if (auto* title = qobject_cast<QLabel*>(title_row_->itemAt(0)->widget()))
        title->setWordWrap(true);
    title_row_->addWidget(button);
    return button;
}
