/*
 * Builds the extra options dialog for one desk order: a facts label and a two-column grid of big
 * buttons, each calling OrderOptions with a copy of the order. Unlock, change employee, split and
 * move accept the dialog when the option reports success. The designer, stop list, label printing
 * and return leave it open whatever happens. Close rejects.
 */
#include "TFM_MORE_OPTIONS.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFM_MORE_OPTIONS::TFM_MORE_OPTIONS(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, const DeskOrderRow* order,
                                   QWidget* parent)
    : QDialog(parent), options_(ctx, hooks, cashier_mode)
{
    // A null order leaves order_ empty, so chosen() passes null to every option.
    if (order)
        order_ = *order;
    setObjectName(QStringLiteral("TFM_MORE_OPTIONS"));
    setWindowTitle(QStringLiteral("Дополнительные опции"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* facts = new QLabel(this);
    facts->setStyleSheet(QStringLiteral("QLabel { font-size: 15pt; font-weight: bold; }"));
    facts->setWordWrap(true);
    // The three-string arg fills %1 to %3 at once, then %4 takes the total with two decimals. An
    // empty employee or client shows a dash, for example "Итого: 250.00 … Клиент: —".
    facts->setText(order ? QStringLiteral("Счет №%1 · %2 · %3 · Итого: %4\nСотрудник: %5  Клиент: %6")
                               .arg(order->visible_id, order->status, order->table_name)
                               .arg(order->total_sum, 0, 'f', 2)
                               .arg(order->emp_name.isEmpty() ? QStringLiteral("—") : order->emp_name,
                                    order->client_name.isEmpty() ? QStringLiteral("—") : order->client_name)
                         : QStringLiteral("Счет не выбран"));
    column->addWidget(facts);

    // Asked once: when true it hides unlock, split, move, table designer and stop list.
    const bool hidden_by_point = options_.point_type_hides_entries();
    // Two buttons a row, the shown ones packed together, so that all fit a
    // 768-pixel-high screen.
    auto* grid = new QGridLayout;
    column->addLayout(grid);
    int placed = 0;
    // placed grows only for shown buttons, so the shown ones pack together without gaps.
    const auto add = [&](const char* name, const char* caption, bool shown, const std::function<void()>& action) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setMinimumHeight(72);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16pt; }"));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        // Hidden buttons stay children of the dialog but are never added to the grid. When the
        // point hides its entries, change employee goes to (0,0), label printing to (0,1) and a
        // shown return to (1,0).
        if (shown) {
            grid->addWidget(b, placed / 2, placed % 2);
            ++placed;
        } else {
            b->hide();
        }
    };
    // Each option that changes the order closes the options so that the desk
    // shows the order as it is now.
    add("btn_unlock", "Разблокировать счет", !hidden_by_point, [this] {
        // Closing after a success makes the desk redraw the order as it is now.
        if (options_.unlock(chosen()))
            accept();
    });
    add("btn_change_employee", "Сменить сотрудника", true, [this] {
        if (options_.change_employee(chosen()))
            accept();
    });
    add("btn_split", "Разбить счет", !hidden_by_point, [this] {
        if (options_.split(chosen()))
            accept();
    });
    add("btn_move", "Перенос блюд", !hidden_by_point, [this] {
        if (options_.move_items(chosen()))
            accept();
    });
    // These options leave the dialog open whatever they return.
    add("btn_designer", "Дизайнер столов", !hidden_by_point, [this] { options_.table_designer(); });
    add("btn_stop_list", "Стоп лист", !hidden_by_point, [this] { options_.stop_list(); });
    add("btn_labels", "Печать этикеток", true, [this] { options_.print_labels(); });
    // The return button's visibility comes from shows_return. Its result is ignored and the dialog
    // stays open.
    add("btn_return", "Возврат", options_.shows_return(), [this] { options_.return_order(chosen()); });
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    close->setMinimumHeight(64);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close);
    setMinimumWidth(760);
}
