#pragma once

#include <QList>
#include <QString>
#include <functional>

class AppContext;
class TDM_REPORTS;

// The logic of the report chooser "Выберите отчет": which buttons the point
// type shows, the rights and point passwords of each report, the act's
// grouping switch, and running the chosen report.
class ReportChooser
{
public:
    struct Button
    {
        QString name;    // the object name of the form's button
        QString caption;
    };

    ReportChooser(AppContext& ctx, TDM_REPORTS& reports);

    // The buttons in their order, "Закрыть" last.
    static QList<Button> buttons();
    // Whether the local setting pointType shows the button.
    bool visible(const QString& button) const;

    // The grouping switch of the act: "Без группировки" and "По подразделениям"
    // exclude each other; checking one unchecks the other.
    bool without_grouping() const { return without_grouping_; }
    bool by_divisions() const { return !without_grouping_; }
    void check_without_grouping(bool checked) { without_grouping_ = checked; }
    void check_by_divisions(bool checked) { without_grouping_ = !checked; }

    // Runs the report of `button` after its right and password; what went
    // wrong has been shown. True when the chooser closes (every button does).
    bool run(const QString& button);

    // The warehouse reports belong to the stock part of the program.
    std::function<void()> remains_report;
    std::function<void()> material_report;

    // The message of a refused report password.
    static QString refusal_text();

private:
    bool allowed(const QString& right, const QString& password_column = {}, const QString& title = {});

    AppContext& ctx_;
    TDM_REPORTS& reports_;
    bool without_grouping_ = false;
};
