/*
 * Builds the modal add-client dialog and turns its fields into a ClientCreation::Card for
 * ClientCreation::add_client. The constructor only lays out the form. The Добавить button runs
 * add(), which stores the result in created_ and accepts the dialog only when an id came back, so
 * a failed creation leaves the dialog open for another try. After exec() the caller reads the new
 * id through created().
 */
#include "TFM_ADD_CLIENT.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "touch_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TFM_ADD_CLIENT::TFM_ADD_CLIENT(AppContext& ctx, ClientCreation& creation, int current_folder, QWidget* parent)
    : QDialog(parent), ctx_(ctx), creation_(creation)
{
    setObjectName(QStringLiteral("TFM_ADD_CLIENT"));
    setWindowTitle(QStringLiteral("Добавить клиента"));
    setModal(true);
    setMinimumSize(860, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Добавить клиента"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    folder_ = new QComboBox(this);
    folder_->setObjectName(QStringLiteral("cmb_folder"));
    folder_->setMinimumHeight(52);
    const QSqlDatabase db = ctx_.base().dbConnect();
    // With a fixed folder the combo still holds that single entry but is hidden. card() then reads
    // the fixed id the same way as a chosen one, and the user cannot change it.
    if (const int fixed = creation_.fixed_folder(); fixed > 0) {
        const QString name = sql::scalar(db, QStringLiteral("SELECT name FROM s_clients WHERE id = ?"), {fixed}).toString();
        form->addRow(new QLabel(QStringLiteral("Папка:  ") + name, this));
        folder_->addItem(name, fixed);
        folder_->setVisible(false);
    } else {
        // The root is data 0, listed ahead of the folders. Only non-deleted group rows are
        // offered, sorted by name; a failed query leaves just the root.
        folder_->addItem(QStringLiteral("Корень"), 0);
        QSqlQuery q(db);
        if (sql::exec(q, QStringLiteral("SELECT id, name FROM s_clients WHERE isgroup = 1 AND IFNULL(mark_deleted, 0) = 0 ORDER BY name")))
            while (q.next())
                folder_->addItem(q.value(1).toString(), q.value(0).toInt());
        // findData gives -1 when current_folder is not among the listed folders, for instance a
        // deleted one; std::max turns that into index 0, the root.
        folder_->setCurrentIndex(std::max(0, folder_->findData(current_folder)));
        form->addRow(QStringLiteral("Папка:"), folder_);
    }
    const auto line = [&](const char* name, const QString& caption) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumHeight(52);
        form->addRow(caption, edit);
        return edit;
    };
    name_ = line("ed_fio", QStringLiteral("ФИО:"));
    card_ = line("ed_card", QStringLiteral("Код карты:"));
    phone_ = line("ed_phone", QStringLiteral("Телефон:"));
    // Each 9 requires a digit, so all eleven must be typed before hasAcceptableInput is true.
    // card() relies on this to tell a real number from an untouched mask.
    phone_->setInputMask(QStringLiteral("+9 (999) 999-99-99;_"));
    address_ = line("ed_address", QStringLiteral("Адрес:"));
    info_ = line("ed_info", QStringLiteral("Доп. информация:"));
    auto* birthday_row = new QHBoxLayout;
    has_birthday_ = new QCheckBox(QStringLiteral("указан"), this);
    has_birthday_->setObjectName(QStringLiteral("chk_birthday"));
    has_birthday_->setMinimumHeight(52);
    // The 1990-01-01 date is only what the editor shows first; card() takes a birthday only when
    // the checkbox is ticked.
    birthday_ = new QDateEdit(QDate(1990, 1, 1), this);
    birthday_->setObjectName(QStringLiteral("ed_birthday"));
    birthday_->setMinimumHeight(52);
    birthday_->setCalendarPopup(true);
    birthday_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    birthday_row->addWidget(has_birthday_);
    birthday_row->addWidget(birthday_, 1);
    form->addRow(QStringLiteral("День рождения:"), birthday_row);
    column->addLayout(form);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_close"));
    cancel->setProperty("role", "secondary");
    auto* add_button = new QPushButton(QStringLiteral("Добавить"), this);
    add_button->setObjectName(QStringLiteral("btn_add"));
    add_button->setProperty("role", "primary");
    for (QPushButton* b : {cancel, add_button}) {
        b->setMinimumHeight(64);
        // With no default button, pressing Enter in a field presses neither button. NoFocus keeps
        // a touch on a button from pulling focus out of the field being typed in.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_button, &QPushButton::clicked, this, [this] {
        if (add())
            accept();
    });
    settle_touch_layout(this);
}

ClientCreation::Card TFM_ADD_CLIENT::card() const
{
    ClientCreation::Card c;
    // -1 stands for no current entry in the combo.
    c.folder = folder_->currentIndex() >= 0 ? folder_->currentData().toInt() : -1;
    c.name = name_->text();
    c.card = card_->text();
    // An untouched mask gives only its punctuation: no phone.
    c.phone = phone_->hasAcceptableInput() ? phone_->text() : QString();
    c.address = address_->text();
    c.info = info_->text();
    // Unticked, the birthday stays as the Card's default.
    if (has_birthday_->isChecked())
        c.birthday = birthday_->date();
    return c;
}

std::optional<int> TFM_ADD_CLIENT::add()
{
    // Each press replaces created_, so a failed retry clears an earlier id.
    created_ = creation_.add_client(card());
    // The photo question is asked only after a successful creation and only when the workplace
    // enables client photos. Whatever the answer, the created id is returned and the dialog is
    // accepted.
    if (created_ && ctx_.workplace().client_photo
        && ctx_.port().ask_yes_no(QStringLiteral("Сфотографировать клиента?")))
        // This build carries no camera support: the client stays without a photo.
        ctx_.port().show_message(QStringLiteral("Фотография клиента не создана..."));
    return created_;
}
