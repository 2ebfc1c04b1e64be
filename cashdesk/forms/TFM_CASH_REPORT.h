#pragma once

#include <QDialog>

class AppContext;
class QLabel;
class TDM_REPORTS;

// "Отчет по деньгам": the cash balances of this workplace's cash desk and the
// point's deposits, fetched from the back office and printed.
class TFM_CASH_REPORT : public QDialog
{
    Q_OBJECT
public:
    TFM_CASH_REPORT(AppContext& ctx, TDM_REPORTS& reports, QWidget* parent = nullptr);

    QLabel* cash_label() const { return cash_label_; }
    QLabel* dep_label() const { return dep_label_; }

    void refresh();
    void cash_report();
    void dep_report();

private:
    AppContext& ctx_;
    TDM_REPORTS& reports_;
    QLabel* cash_label_ = nullptr;
    QLabel* dep_label_ = nullptr;
};
