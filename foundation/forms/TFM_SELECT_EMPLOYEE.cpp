/*
 * Lists the given employee choices by name, one row each, and keeps its own copy of the choices so
 * a row index maps straight back to an EmployeeChoice. choose() stores the chosen entry in chosen_
 * and accepts; "Отмена" and Escape reject and leave chosen_ empty. A key first goes to the
 * optional key_dispatch callback with handlers named after the two buttons; only unhandled keys
 * fall back to Enter (choose) and Escape (cancel).
 */
#include "TFM_SELECT_EMPLOYEE.h"

#include "touch_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFM_SELECT_EMPLOYEE::TFM_SELECT_EMPLOYEE(const QList<EmployeeChoice>& choices, QWidget* parent, KeyDispatch key_dispatch)
    : QDialog(parent), choices_(choices), key_dispatch_(std::move(key_dispatch))
{
    setObjectName(QStringLiteral("TFM_SELECT_EMPLOYEE"));
    setWindowTitle(QStringLiteral("Выбор сотрудника"));
    setModal(true);
    setMinimumSize(720, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Выберите сотрудника"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lst_employees"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    for (const EmployeeChoice& choice : choices_)
        list_->addItem(choice.name);
    column->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_close"));
    cancel->setProperty("role", "secondary");
    select_ = new QPushButton(QStringLiteral("Выбрать"), this);
    select_->setObjectName(QStringLiteral("btn_select_employee"));
    select_->setProperty("role", "primary");
    for (QPushButton* button : {cancel, select_}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(select_, &QPushButton::clicked, this, &TFM_SELECT_EMPLOYEE::choose);
    connect(list_, &QListWidget::itemDoubleClicked, this, &TFM_SELECT_EMPLOYEE::choose);
    // "Выбрать" is enabled only while a row is current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { select_->setEnabled(row >= 0); });

    // With an empty list no row is current, so "Выбрать" starts disabled and choose() does
    // nothing.
    if (!choices_.isEmpty())
        list_->setCurrentRow(0);
    select_->setEnabled(list_->currentRow() >= 0);
    list_->setFocus();
    settle_touch_layout(this);
}

void TFM_SELECT_EMPLOYEE::choose()
{
    const int row = list_->currentRow();
    // Guards against a row with no matching choice, so at() never runs out of range.
    if (row < 0 || row >= choices_.size())
        return;
    chosen_ = choices_.at(row);
    accept();
}

void TFM_SELECT_EMPLOYEE::keyPressEvent(QKeyEvent* event)
{
    if (key_dispatch_) {
        // The handler names mirror the buttons' object names followed by "Click", letting a key
        // bound to either button run the same action as a tap.
        const KeyBindings::Handlers handlers{{QStringLiteral("btn_select_employeeClick"), [this] { choose(); }},
                                            {QStringLiteral("btn_closeClick"), [this] { reject(); }}};
        const int key = KeyBindings::virtual_key(event->key());
        // A key that virtual_key maps to 0 skips the dispatch; a dispatch that returns false falls
        // through to the default keys below.
        if (key != 0 && key_dispatch_(QStringLiteral("employee_form"), key, handlers))
            return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
