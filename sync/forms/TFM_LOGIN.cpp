/*
 * Builds a modal login form and hands back what was typed. The constructor fills in the given
 * login, shows the error text above the fields when there is one, and focuses whichever field
 * still needs typing. The enter button accepts the dialog and the exit button rejects it, so the
 * result of exec tells the caller which one was pressed. After an accept, credentials() reads the
 * login, the password and the remember flag straight from the widgets.
 */
#include "TFM_LOGIN.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TFM_LOGIN::TFM_LOGIN(const QString& login, const QString& error_text, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_LOGIN"));
    setWindowTitle(QStringLiteral("Авторизация в облаке"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Вход рабочего места в бэк-офис"), this);
    title->setProperty("role", "title");
    layout->addWidget(title);
    // The warning label is created only for a non-empty error_text, so a first login has no blank
    // warning row.
    if (!error_text.isEmpty()) {
        auto* error = new QLabel(error_text, this);
        error->setObjectName(QStringLiteral("lbl_error"));
        error->setProperty("role", "warning");
        error->setWordWrap(true);
        layout->addWidget(error);
    }
    layout->addWidget(new QLabel(QStringLiteral("Логин (пользователь.аккаунт)"), this));
    edt_login = new QLineEdit(login, this);
    edt_login->setObjectName(QStringLiteral("edt_login"));
    layout->addWidget(edt_login);
    layout->addWidget(new QLabel(QStringLiteral("Пароль"), this));
    edt_password = new QLineEdit(this);
    edt_password->setObjectName(QStringLiteral("edt_password"));
    edt_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(edt_password);
    chk_remember = new QCheckBox(QStringLiteral("Запомнить"), this);
    chk_remember->setObjectName(QStringLiteral("chk_remember"));
    // Remembering is on unless the user clears it.
    chk_remember->setChecked(true);
    chk_remember->setMinimumHeight(48); // a finger's height, though its box is small
    layout->addWidget(chk_remember);

    auto* buttons = new QHBoxLayout;
    auto* enter = new QPushButton(QStringLiteral("Войти"), this);
    enter->setObjectName(QStringLiteral("btn_login"));
    enter->setProperty("role", "primary");
    // As the default button, it also fires when Enter is pressed in either field.
    enter->setDefault(true);
    auto* leave = new QPushButton(QStringLiteral("Выход"), this);
    leave->setObjectName(QStringLiteral("btn_exit"));
    leave->setProperty("role", "secondary");
    connect(enter, &QPushButton::clicked, this, &QDialog::accept);
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);
    // The stretch between the buttons keeps exit at the left edge and enter at the right edge.
    buttons->addWidget(leave);
    buttons->addStretch();
    buttons->addWidget(enter);
    layout->addLayout(buttons);
    (login.isEmpty() ? edt_login : edt_password)->setFocus();
    setMinimumWidth(560);
}

BackofficeCredentials TFM_LOGIN::credentials() const
{
    // Reads the widgets at call time, so call it after exec returns and while the dialog still
    // exists.
    return {edt_login->text(), edt_password->text(), chk_remember->isChecked()};
}
