/*
 * Edits the workplace's online fiscal service and its Web-Kassa and iKKM data through
 * FiscalSettingsActions, which holds the stored settings. The three service toggles are registered
 * with the enum values as their ids, so a click reaches service_chosen as that id and show_state
 * finds the toggle to check from the stored service. Each change (a service choice, a
 * registration) is followed by show_state, so the screen always shows what the actions report back
 * rather than what was tapped. Registration and the iKKM test return text that is shown as a
 * message. IkkmWaitDialog is a separate buttonless wait screen.
 */
#include "TFM_ONLINE_FISCAL.h"

#include "AppContext.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Service = FiscalSettingsActions::OnlineService;

TFM_ONLINE_FISCAL::TFM_ONLINE_FISCAL(AppContext& ctx, FiscalSettingsActions& actions, QWidget* parent)
    : QDialog(parent), ctx_(ctx), actions_(actions)
{
    setObjectName(QStringLiteral("TFM_ONLINE_FISCAL"));
    setWindowTitle(QStringLiteral("Онлайн-касса"));
    setModal(true);
    setMinimumWidth(960);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 20, 28, 24);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Онлайн-касса"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    // The service: three big toggles, one of them always on.
    auto* choice = new QHBoxLayout;
    choice->setSpacing(12);
    services_ = new QButtonGroup(this);
    services_->setExclusive(true);
    // The order of kinds must match names entry by entry: both are indexed with the same i.
    const QList<std::pair<QString, Service>> kinds{{QStringLiteral("Нет"), Service::None},
                                                   {QStringLiteral("Web-Kassa"), Service::WebKassa},
                                                   {QStringLiteral("iKKM"), Service::Ikkm}};
    const QStringList names{QStringLiteral("btn_service_none"), QStringLiteral("btn_service_web_kassa"),
                            QStringLiteral("btn_service_ikkm")};
    for (int i = 0; i < kinds.size(); ++i) {
        auto* toggle = new QPushButton(kinds[i].first, this);
        toggle->setObjectName(names[i]);
        toggle->setCheckable(true);
        toggle->setAutoDefault(false);
        // The button id is the Service value itself; service_chosen and show_state convert it back
        // and forth with int() and Service().
        services_->addButton(toggle, int(kinds[i].second));
        choice->addWidget(toggle, 1);
    }
    column->addLayout(choice);

    // Web-Kassa on the left, iKKM on the right: the screen fits 768 pixels.
    auto* sections = new QHBoxLayout;
    sections->setSpacing(24);
    auto* web = new QVBoxLayout;
    web->setSpacing(12);
    auto* web_title = new QLabel(QStringLiteral("Web-Kassa"), this);
    web_title->setProperty("role", "subtitle");
    web->addWidget(web_title);
    web_kassa_data_ = new QLabel(this);
    web_kassa_data_->setObjectName(QStringLiteral("lbl_web_kassa_data"));
    web_kassa_data_->setWordWrap(true);
    web->addWidget(web_kassa_data_, 1);
    register_ = new QPushButton(QStringLiteral("Регистрация кассы"), this);
    register_->setObjectName(QStringLiteral("btn_web_kassa_register"));
    register_->setAutoDefault(false);
    web->addWidget(register_);
    sections->addLayout(web, 1);

    auto* ikkm = new QVBoxLayout;
    ikkm->setSpacing(12);
    auto* ikkm_title = new QLabel(QStringLiteral("iKKM"), this);
    ikkm_title->setProperty("role", "subtitle");
    ikkm->addWidget(ikkm_title);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("edt_ikkm_ip"));
    const QString address = actions_.ikkm_address();
    // A stored address of "0" is shown as an empty field.
    address_->setText(address == QLatin1String("0") ? QString() : address);
    key_ = new QLineEdit(this);
    key_->setObjectName(QStringLiteral("edt_ikkm_key"));
    key_->setEchoMode(QLineEdit::Password); // the key is a secret: typed, never shown
    grid->addWidget(new QLabel(QStringLiteral("IP адрес"), this), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(address_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("API-ключ"), this), 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(key_, 1, 1);
    ikkm->addLayout(grid);
    test_ = new QPushButton(QStringLiteral("Тест iKKM"), this);
    test_->setObjectName(QStringLiteral("btn_ikkm_test"));
    test_->setAutoDefault(false);
    ikkm->addWidget(test_);
    sections->addLayout(ikkm, 1);
    column->addLayout(sections, 1);
    column->addStretch();

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "primary");
    close->setAutoDefault(false);
    column->addWidget(close);

    connect(services_, &QButtonGroup::idClicked, this, &TFM_ONLINE_FISCAL::service_chosen);
    // show_state runs after registration so the Web-Kassa data and toggles reflect whatever
    // registration stored.
    connect(register_, &QPushButton::clicked, this, [this] {
        ctx_.port().show_message(actions_.web_kassa_registration());
        show_state();
    });
    connect(test_, &QPushButton::clicked, this, [this] {
        // The test uses the address and key as typed in the fields, not values read back from the
        // settings.
        const QString shown = actions_.ikkm_test(address_->text(), key_->text());
        // The key is cleared after every test, so it does not stay in the field between tests.
        key_->clear();
        ctx_.port().show_message(shown);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Fills the toggles, the register button and the Web-Kassa data from the stored settings
    // before the first display.
    show_state();
    settle_touch_layout(this);
}

void TFM_ONLINE_FISCAL::service_chosen(int id)
{
    // Only the ids added to the group reach here, so the cast always gives one of the three
    // services.
    actions_.choose_online_service(Service(id));
    show_state();
}

void TFM_ONLINE_FISCAL::show_state()
{
    const Service service = actions_.online_service();
    // button() answers null for an id with no toggle; then no toggle is checked here.
    if (QAbstractButton* b = services_->button(int(service)))
        b->setChecked(true);
    // Registration is possible only while Web-Kassa is the chosen service.
    register_->setEnabled(service == Service::WebKassa);
    web_kassa_data_->setText(actions_.web_kassa_data());
}

// The wait screen shows the given text as a centred title with a fixed hint under it; it has no
// buttons, and its reject override keeps Esc from closing it.
IkkmWaitDialog::IkkmWaitDialog(const QString& text, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IkkmWaitDialog"));
    setWindowTitle(QStringLiteral("Оплата картой"));
    setModal(true);
    setMinimumSize(600, 240);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("lbl_wait_text"));
    label->setProperty("role", "title");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
    auto* hint = new QLabel(QStringLiteral("Дождитесь окончания операции на терминале iKKM."), this);
    hint->setProperty("role", "hint");
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    settle_touch_layout(this);
}
