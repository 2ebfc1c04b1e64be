/*
 * Shows the money report dialog: a cash-date label, a deposit label, and buttons that ask
 * TDM_REPORTS to refresh the cash data or build the cash or deposit report. Each handler writes a
 * status into its own label. A nonempty error string returned by a report call is shown through
 * the user port. The deposit button appears only when the point uses the cumulative system.
 */
#include "TFM_CASH_REPORT.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "TDM_REPORTS.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

TFM_CASH_REPORT::TFM_CASH_REPORT(AppContext& ctx, TDM_REPORTS& reports, QWidget* parent)
    : QDialog(parent), ctx_(ctx), reports_(reports)
{
    setObjectName(QStringLiteral("TFM_CASH_REPORT"));
    setWindowTitle(QStringLiteral("Отчет по деньгам"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Отчет по деньгам"), this);
    caption->setProperty("role", "title");
    column->addWidget(caption);
    // The cash label starts with the reports module's current date label. The deposit label stays
    // empty until dep_report runs.
    cash_label_ = new QLabel(reports_.cash_date_label(), this);
    cash_label_->setObjectName(QStringLiteral("lbl_cash_date"));
    cash_label_->setWordWrap(true);
    column->addWidget(cash_label_);
    dep_label_ = new QLabel(this);
    dep_label_->setObjectName(QStringLiteral("lbl_dep_date"));
    dep_label_->setWordWrap(true);
    column->addWidget(dep_label_);

    const auto add = [&](const QString& name, const QString& text, const std::function<void()>& action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(64);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16pt; }"));
        connect(b, &QPushButton::clicked, this, action);
        column->addWidget(b);
        return b;
    };
    add(QStringLiteral("btn_refresh"), QStringLiteral("Обновить данные"), [this] { refresh(); });
    add(QStringLiteral("btn_cash"), QStringLiteral("Сформировать по кассе"), [this] { cash_report(); });
    QPushButton* deposits = add(QStringLiteral("btn_dep"), QStringLiteral("Сформировать по депозитам"), [this] { dep_report(); });
    // The same point flag as in the cash operations decides the deposit button: zero, or a value
    // that does not convert, hides it.
    const int cumulative = sql::scalar(ctx.base().dbConnect(),
                                       QStringLiteral("SELECT useCumulativeSystem FROM s_automated_point WHERE id = ?"),
                                       {ctx.run().idap.get()})
                               .toInt();
    deposits->setVisible(cumulative != 0);
    QPushButton* cancel = add(QStringLiteral("btn_cancel"), QStringLiteral("Отмена"), [this] { reject(); });
    cancel->setProperty("role", "secondary");
}

void TFM_CASH_REPORT::refresh()
{
    // repaint draws the waiting text at once. With only setText, the status would replace it
    // before the event loop ever got to draw it.
    cash_label_->setText(QStringLiteral("ЗАПРОС ДАННЫХ С СЕРВЕРА..."));
    cash_label_->repaint();
    QString status;
    reports_.refresh_cash_data(status);
    cash_label_->setText(status);
}

void TFM_CASH_REPORT::cash_report()
{
    cash_label_->setText(QStringLiteral("ЗАПРОС ДАННЫХ С СЕРВЕРА..."));
    cash_label_->repaint();
    // An empty string means the report succeeded. In every case the label is rebuilt from
    // cash_date_label afterwards.
    const QString error = reports_.do_cash_report();
    cash_label_->setText(reports_.cash_date_label());
    if (!error.isEmpty())
        ctx_.port().show_message(error);
}

void TFM_CASH_REPORT::dep_report()
{
    QString status;
    // When no deposit data comes back, the status is still shown and a message is given, and
    // do_dep_report is never called.
    if (!reports_.refresh_dep_data(status)) {
        dep_label_->setText(status);
        ctx_.port().show_message(QStringLiteral("Нет данных по расходам депозитов за смену!"));
        return;
    }
    dep_label_->setText(status);
    const QString error = reports_.do_dep_report();
    if (!error.isEmpty())
        ctx_.port().show_message(error);
}
