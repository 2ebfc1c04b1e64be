#pragma once

#include "FiscalSettingsActions.h"

#include <QDialog>

class AppContext;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// "Онлайн-касса": which online fiscal service registers the workplace's
// receipts, the Web-Kassa registration of the cash register and the iKKM
// device's address and web-api key with their test.
class TFM_ONLINE_FISCAL : public QDialog
{
    Q_OBJECT
public:
    TFM_ONLINE_FISCAL(AppContext& ctx, FiscalSettingsActions& actions, QWidget* parent = nullptr);

private:
    void service_chosen(int id);
    void show_state();

    AppContext& ctx_;
    FiscalSettingsActions& actions_;
    QButtonGroup* services_ = nullptr;
    QLabel* web_kassa_data_ = nullptr;
    QPushButton* register_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* key_ = nullptr;
    QPushButton* test_ = nullptr;
};

// The wait screen of a card payment on the iKKM terminal: modal, without
// buttons, it cannot be closed by the person; the payment closes it.
class IkkmWaitDialog : public QDialog
{
    Q_OBJECT
public:
    explicit IkkmWaitDialog(const QString& text, QWidget* parent = nullptr);

protected:
    void reject() override {} // only the payment ends the wait
};
