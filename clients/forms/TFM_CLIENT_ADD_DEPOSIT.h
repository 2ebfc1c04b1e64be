#pragma once

#include "DepositTopUp.h"

#include <QDialog>

class AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

// "Пополнение депозита клиенту": the client from the list or by its card,
// the amount from the keypad, "Пополнить" credits it at the back office and
// prints the slip; the dialog closes once credited.
class TFM_CLIENT_ADD_DEPOSIT : public QDialog
{
    Q_OBJECT
public:
    TFM_CLIENT_ADD_DEPOSIT(AppContext& ctx, DepositTopUp& top_up, QWidget* parent = nullptr);

    void set_client(int client_id, const QString& name);
    bool find_by_card(const QString& code);
    void ask_amount();
    bool add();

    int client_id() const { return client_id_; }
    double amount() const { return amount_; }

private:
    void show_values();

    AppContext& ctx_;
    DepositTopUp& top_up_;
    int client_id_ = 0;
    QString client_name_;
    double amount_ = 0;
    QLabel* client_ = nullptr;
    QLabel* amount_label_ = nullptr;
    QLineEdit* card_ = nullptr;
    QPushButton* add_ = nullptr;
};
