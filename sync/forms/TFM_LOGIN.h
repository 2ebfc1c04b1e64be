#pragma once

#include "BackofficeLogin.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

// The back-office login form: the workplace's login (user.account) and
// password, and whether to remember them on this workstation.
class TFM_LOGIN : public QDialog
{
    Q_OBJECT
public:
    TFM_LOGIN(const QString& login, const QString& error_text, QWidget* parent = nullptr);

    BackofficeCredentials credentials() const;

private:
    QLineEdit* edt_login = nullptr;
    QLineEdit* edt_password = nullptr;
    QCheckBox* chk_remember = nullptr;
};
