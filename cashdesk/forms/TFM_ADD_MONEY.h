#pragma once

#include "CashDocuments.h"

#include <QDialog>

class AppContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The cash document with a counterparty: "Поступление денег в кассу" (mode
// "add", "Статья доходов:") or "Изъятие денег из кассы" ("Статья
// расходов:"). The counterparty is chosen in the client dialog; "Выполнить"
// stores, registers and prints the document, and the dialog closes.
class TFM_ADD_MONEY : public QDialog
{
    Q_OBJECT
public:
    TFM_ADD_MONEY(AppContext& ctx, CashDocuments& documents, bool income, QWidget* parent = nullptr);

    void set_counterparty(int client_id, const QString& name);
    // "Выполнить": the new document's id, 0 when nothing was stored.
    int run();

    CashDocuments::Draft draft() const;

private:
    AppContext& ctx_;
    CashDocuments& documents_;
    bool income_;
    int client_id_ = 0;
    QList<std::pair<int, QString>> articles_;
    QLabel* client_ = nullptr;
    QComboBox* article_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLineEdit* note_ = nullptr;
};
