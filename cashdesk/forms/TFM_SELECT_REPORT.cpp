/*
 * Builds the report chooser dialog: a title, two checkable grouping switches mirrored from
 * ReportChooser, and a two-column grid of report buttons taken from ReportChooser::buttons(). A
 * switch press hands its new state to the chooser and then reads both states back through
 * show_switch, so the chooser decides what stays checked. Report buttons the chooser does not make
 * visible are hidden and kept out of the grid. A shown one runs its report and accepts the dialog
 * when run answers true. The close button is kept out of the grid, placed last, and rejects the
 * dialog.
 */
#include "TFM_SELECT_REPORT.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFM_SELECT_REPORT::TFM_SELECT_REPORT(AppContext&, ReportChooser& chooser, QWidget* parent)
    : QDialog(parent), chooser_(chooser)
{
    setObjectName(QStringLiteral("TFM_SELECT_REPORT"));
    setWindowTitle(QStringLiteral("Выберите отчет"));
    setModal(true);
    // Two long captions a row must stay whole at arm's length.
    setMinimumWidth(860);
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Выберите отчет"), this);
    caption->setProperty("role", "title");
    column->addWidget(caption);

    const auto make_switch = [this](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setMinimumHeight(56);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 14pt; } QPushButton:checked { font-weight: bold; }"));
        return b;
    };
    auto* switches = new QHBoxLayout();
    without_grouping_ = make_switch(QStringLiteral("chk_without_grouping"), QStringLiteral("Без группировки"));
    by_divisions_ = make_switch(QStringLiteral("chk_by_divisions"), QStringLiteral("По подразделениям"));
    // Both switches are then set from the chooser's state rather than left as Qt toggled them.
    connect(without_grouping_, &QPushButton::clicked, this, [this](bool on) {
        chooser_.check_without_grouping(on);
        show_switch();
    });
    connect(by_divisions_, &QPushButton::clicked, this, [this](bool on) {
        chooser_.check_by_divisions(on);
        show_switch();
    });
    switches->addWidget(without_grouping_);
    switches->addWidget(by_divisions_);
    column->addLayout(switches);
    // The first checked states come from the chooser before any press.
    show_switch();

    auto* grid = new QGridLayout();
    // Counts only buttons put in the grid, so hidden ones leave no gap: the fifth shown button
    // (placed 4) lands at row 2, column 0.
    int placed = 0;
    for (const ReportChooser::Button& entry : ReportChooser::buttons()) {
        auto* b = new QPushButton(entry.caption, this);
        b->setObjectName(entry.name);
        b->setMinimumHeight(72);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16pt; }"));
        buttons_.insert(entry.name, b);
        // The close button is kept in buttons_ but not put in the grid; it goes under the grid
        // after the loop.
        if (entry.name == QLatin1String("btn_close")) {
            b->setProperty("role", "secondary");
            connect(b, &QPushButton::clicked, this, &QDialog::reject);
            continue;
        }
        // A hidden button stays in buttons_, so button(name) still finds it, but it gets no click
        // handler.
        if (!chooser_.visible(entry.name)) {
            b->hide();
            continue;
        }
        // The name is captured by value because entry only lives for this pass of the loop.
        connect(b, &QPushButton::clicked, this, [this, name = entry.name] {
            // The report opens over the chooser, which then closes.
            if (chooser_.run(name))
                accept();
        });
        grid->addWidget(b, placed / 2, placed % 2);
        ++placed;
    }
    column->addLayout(grid);
    column->addWidget(buttons_.value(QStringLiteral("btn_close")));
}

// setChecked does not emit clicked, so this never loops back into the switch handlers.
void TFM_SELECT_REPORT::show_switch()
{
    without_grouping_->setChecked(chooser_.without_grouping());
    by_divisions_->setChecked(chooser_.by_divisions());
}
