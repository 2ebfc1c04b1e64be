#pragma once

#include "ReportChooser.h"

#include <QDialog>
#include <QHash>

class QPushButton;

// "Выберите отчет": the reports beside the total report, the act's grouping
// switch, each report behind its right. Every button closes the chooser.
class TFM_SELECT_REPORT : public QDialog
{
    Q_OBJECT
public:
    TFM_SELECT_REPORT(AppContext& ctx, ReportChooser& chooser, QWidget* parent = nullptr);

    QPushButton* button(const QString& name) const { return buttons_.value(name); }

private:
    void show_switch();

    ReportChooser& chooser_;
    QHash<QString, QPushButton*> buttons_;
    QPushButton* without_grouping_ = nullptr;
    QPushButton* by_divisions_ = nullptr;
};
