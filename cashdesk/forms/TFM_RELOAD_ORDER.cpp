/*
 * Builds the order reload dialog. The order number is typed through the port's whole-number input
 * and shown, trimmed, as the caption of a button. The close day comes from a date picker that
 * starts on the app clock's current day. "Перезагрузить счет" passes both to OrderReload::reload.
 * The dialog stays open afterwards, so only "Закрыть" ends it.
 */
#include "TFM_RELOAD_ORDER.h"

#include "AppContext.h"
#include "Clock.h"
#include "OrderReload.h"
#include "TransferWidgets.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFM_RELOAD_ORDER::TFM_RELOAD_ORDER(AppContext& ctx, OrderReload& logic, QWidget* parent)
    : QDialog(parent), ctx_(ctx), reload_(logic)
{
    setObjectName(QStringLiteral("TFM_RELOAD_ORDER"));
    setWindowTitle(QStringLiteral("Перезагрузка счета"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Перезагрузка счета"), this);
    title->setProperty("role", "title");
    outer->addWidget(title);
    outer->addWidget(new QLabel(QStringLiteral("Введите номер счета:"), this));
    number_ = transfer_button(QStringLiteral("edt_number"), QString(), this);
    connect(number_, &QPushButton::clicked, this, [this] {
        InputRequest request;
        request.caption = QStringLiteral("Введите номер счета");
        request.whole_numbers = true;
        // A cancelled input returns no value and leaves the number shown before.
        if (const auto typed = ctx_.port().input_value(request))
            number_->setText(typed->trimmed());
    });
    outer->addWidget(number_);
    outer->addWidget(new QLabel(QStringLiteral("Дата закрытия счета:"), this));
    // The time of 01:00 is never used: the display format shows only the date, and reload reads
    // only date().
    day_ = new QDateTimeEdit(QDateTime(ctx_.clock().now().date(), QTime(1, 0)), this);
    day_->setObjectName(QStringLiteral("date_closed"));
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    day_->setMinimumHeight(56);
    outer->addWidget(day_);
    auto* buttons = new QHBoxLayout;
    QPushButton* go = transfer_button(QStringLiteral("btn_reload"), QStringLiteral("Перезагрузить счет"), this);
    connect(go, &QPushButton::clicked, this, [this] { reload(); });
    QPushButton* close = transfer_button(QStringLiteral("btn_close"), QStringLiteral("Закрыть"), this);
    close->setProperty("role", "secondary");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(go);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    settle_touch_layout(this);
}

// The button caption is the number. An empty caption, when nothing has been entered yet, is passed
// as it is.
void TFM_RELOAD_ORDER::reload() { reload_.reload(number_->text(), day_->date()); }
