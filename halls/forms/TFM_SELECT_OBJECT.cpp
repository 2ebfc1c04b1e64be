/*
 * Lists the point's bookable objects for a pick. The list comes once from booking_objects in the
 * constructor, each entry's name becomes a row, and a row index maps back into objects_. A failed
 * load shows the error and leaves the list empty, but the dialog still opens.
 */
#include "TFM_SELECT_OBJECT.h"

#include "AppContext.h"
#include "ObjectDesignLogic.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFM_SELECT_OBJECT::TFM_SELECT_OBJECT(AppContext& ctx, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_SELECT_OBJECT"));
    setWindowTitle(QStringLiteral("Выбор объекта"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Выберите стол"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list_objects"));
    list_->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 56px; font-size: 20px; }"));
    column->addWidget(list_, 1);
    QString error;
    if (const auto objects = booking_objects(ctx, &error))
        objects_ = *objects;
    else
        ctx.port().show_message(QStringLiteral("Ошибка при выборе объекта... ") + error);
    // Rows are added in the same order as objects_, which lets take turn a row number into an
    // object.
    for (const TableChoice& o : objects_)
        list_->addItem(o.name);

    auto* buttons = new QHBoxLayout;
    auto* choose = new QPushButton(QStringLiteral("Выбрать"), this);
    choose->setObjectName(QStringLiteral("btn_choose"));
    choose->setProperty("role", "primary");
    choose->setMinimumHeight(70);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    cancel->setProperty("role", "secondary");
    cancel->setMinimumHeight(70);
    buttons->addWidget(choose, 1);
    buttons->addWidget(cancel, 1);
    column->addLayout(buttons);
    const auto take = [this] {
        const int row = list_->currentRow();
        // With no row chosen (row -1), the tap does nothing and the dialog stays open.
        if (row < 0 || row >= objects_.size())
            return;
        // chosen_ is set before accept, so an accepted dialog always carries an object.
        chosen_ = objects_.at(row);
        accept();
    };
    connect(choose, &QPushButton::clicked, this, take);
    connect(list_, &QListWidget::itemDoubleClicked, this, take);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 600);
    settle_touch_layout(this);
}

std::optional<TableChoice> select_journal_object(AppContext& ctx, QWidget* parent)
{
    TFM_SELECT_OBJECT form(ctx, parent);
    // "Отмена" or closing the window gives nothing, even when a row was selected.
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.chosen();
}
