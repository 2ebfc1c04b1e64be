/*
 * Builds the cash operations dialog over its own CashDocuments: a two-column block of operation
 * buttons, a hidden offline warning, a read-only grid of cash documents and a close button. The
 * income and expense buttons open TFM_ADD_MONEY and reload the grid only when that form is
 * accepted. The deposit top-up and the cash report first pass through needs_internet, then call
 * their hook, or show a "not available" message when the hook is empty. A one-minute timer runs
 * check_internet, which enables or disables the whole button block at once. open_cash_options
 * checks the cash module and registers waiting documents before it creates the dialog.
 */
#include "TFM_CASH_OPTIONS.h"

#include "TFM_ADD_MONEY.h"

#include "AppContext.h"
#include "Rights.h"
#include "UserPort.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "sql_util.h"
#include "TDM_BASE.h"

TFM_CASH_OPTIONS::TFM_CASH_OPTIONS(AppContext& ctx, CashDeskHooks& hooks, QWidget* parent)
    : QDialog(parent), ctx_(ctx), hooks_(hooks), documents_(ctx, hooks)
{
    setObjectName(QStringLiteral("TFM_CASH_OPTIONS"));
    setWindowTitle(QStringLiteral("Кассовые операции"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    operations_ = new QWidget(this);
    // Two buttons a row: their captions are long and must stay readable.
    auto* row = new QGridLayout(operations_);
    row->setContentsMargins(0, 0, 0, 0);
    int placed = 0;
    // The lambda captures row and placed by reference, so each call fills the next cell of the two
    // columns: placed 0 goes to (0,0), 1 to (0,1), 2 to (1,0), 3 to (1,1). The deposit button
    // keeps its cell even when it is hidden later, so the cash report still lands at (1,1).
    const auto add = [&](const char* name, const char* caption, const std::function<void()>& action) {
        auto* b = new QPushButton(QString::fromUtf8(caption), operations_);
        b->setObjectName(QString::fromUtf8(name));
        b->setMinimumHeight(64);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16pt; }"));
        connect(b, &QPushButton::clicked, this, action);
        row->addWidget(b, placed / 2, placed % 2);
        ++placed;
        return b;
    };
    // Each document names its counterparty in the cash document dialog.
    for (const bool income : {true, false})
        add(income ? "btn_add_money" : "btn_take_money", income ? "Поступление денег в кассу" : "Расход денег из кассы",
            [this, income] {
                // income is captured by value, so each of the two buttons passes its own direction
                // to the form, and both forms share documents_ with this dialog.
                TFM_ADD_MONEY form(ctx_, documents_, income, this);
                if (form.exec() == QDialog::Accepted)
                    refresh();
            });
    // The deposit hook is looked up at click time, not at build time, so a hook set after
    // construction is still used.
    QPushButton* deposit = add("btn_deposit", "Пополнение депозита", [this] {
        needs_internet([this] {
            if (hooks_.deposit_top_up)
                hooks_.deposit_top_up();
            else
                ctx_.port().show_message(not_available_text());
        });
    });
    // The deposit button shows only when useCumulativeSystem for this point is nonzero. A value
    // that does not convert to a number gives 0 through toInt and hides the button.
    const int cumulative = sql::scalar(ctx.base().dbConnect(),
                                       QStringLiteral("SELECT useCumulativeSystem FROM s_automated_point WHERE id = ?"),
                                       {ctx.run().idap.get()})
                               .toInt();
    deposit->setVisible(cumulative != 0);
    add("btn_cash_report", "Отчет по кассе", [this] {
        // The right is checked before the connection, so without view_report_cash the handler
        // returns here and neither the internet check nor the hook runs.
        if (!Rights(ctx_).check_front_right(QStringLiteral("view_report_cash")))
            return;
        needs_internet([this] {
            if (hooks_.cash_report)
                hooks_.cash_report();
            else
                ctx_.port().show_message(not_available_text());
        });
    });
    column->addWidget(operations_);
    offline_ = new QLabel(QStringLiteral("Отсутствует интернет, работа с кассовыми операциями невозможна!"), this);
    offline_->setProperty("role", "warning");
    offline_->hide();
    column->addWidget(offline_);

    // The eight columns match, in order, the eight texts that refresh writes for each document.
    grid_ = new QTableWidget(0, 8, this);
    grid_->setObjectName(QStringLiteral("grid_cash"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Тип Документа"), QStringLiteral("Статус"),
                                      QStringLiteral("Дата"), QStringLiteral("Сумма"), QStringLiteral("Статья"),
                                      QStringLiteral("Контрагент"), QStringLiteral("Примечание")});
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(40);
    // The note takes the width the other columns leave and wraps; its row grows.
    grid_->verticalHeader()->setMinimumSectionSize(40);
    // Rows resize to their contents, so a wrapped note can make its row taller than the 40-pixel
    // minimum.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->setWordWrap(true);
    grid_->setStyleSheet(QStringLiteral("QTableWidget { font-size: 12pt; } QHeaderView::section { font-size: 12pt; }"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(grid_, 1);

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    close->setMinimumHeight(64);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close);

    internet_timer_ = new QTimer(this);
    internet_timer_->setInterval(60000);
    connect(internet_timer_, &QTimer::timeout, this, &TFM_CASH_OPTIONS::check_internet);
    // The timer's first tick comes after a full minute. Until then check_internet has not run, so
    // the buttons stay enabled and the warning stays hidden.
    internet_timer_->start();
    refresh();
}

void TFM_CASH_OPTIONS::refresh()
{
    QList<CashDocumentRow> rows;
    // Rows go into a local list first. When load fails the method returns early and the grid keeps
    // its earlier rows.
    if (!documents_.load(rows))
        return;
    // setRowCount trims or extends the grid to the new count. setItem replaces any item already in
    // a cell, so no stale text is left behind.
    grid_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const CashDocumentRow& d = rows.at(r);
        // The amount always shows two decimals, for example 1500 is shown as "1500.00".
        const QString texts[] = {QString::number(d.number), d.kind, d.status, d.date, QString::number(d.amount, 'f', 2),
                                 d.article, d.client, d.note};
        for (int c = 0; c < 8; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
}

void TFM_CASH_OPTIONS::check_internet()
{
    // A missing internet_ok hook counts as online, so the operations stay usable when no check is
    // wired.
    const bool online = !hooks_.internet_ok || hooks_.internet_ok();
    operations_->setEnabled(online);
    offline_->setVisible(!online);
}

void TFM_CASH_OPTIONS::needs_internet(const std::function<void()>& action)
{
    // The connection is tested again at each click, so an outage that starts between timer ticks
    // still blocks the action.
    if (hooks_.internet_ok && !hooks_.internet_ok()) {
        ctx_.port().show_message(QStringLiteral("Отсутствует интернет, работа с данной операцией невозможна!"));
        return;
    }
    action();
}

void open_cash_options(AppContext& ctx, CashDeskHooks& hooks, QWidget* parent)
{
    // This temporary CashDocuments only checks the module and registers waiting documents; the
    // dialog creates its own instance.
    CashDocuments documents(ctx, hooks);
    if (!documents.check_cash_module())
        return;
    documents.register_waiting();
    TFM_CASH_OPTIONS options(ctx, hooks, parent);
    // The dialog takes the parent's size so it covers the parent. Without a parent it keeps the
    // size its layout gives it.
    if (parent)
        options.resize(parent->size());
    options.exec();
}
