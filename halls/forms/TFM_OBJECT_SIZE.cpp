/*
 * Edits an object's height, width, shape and relay port in a modal dialog whose spin boxes and
 * shape box feed a green preview frame that is redrawn on every change. The getters read the
 * widgets directly, so callers use them after exec returns while the dialog still exists.
 * "Добавить" goes through accept_sizes, which checks the height first and the width second, and
 * closes the dialog only when both pass.
 */
#include "TFM_OBJECT_SIZE.h"

#include "UserPort.h"
#include "hall_geometry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TFM_OBJECT_SIZE::TFM_OBJECT_SIZE(UserPort& port, int h, int w, bool circle, int relay_port_from_1, QWidget* parent)
    : QDialog(parent), port_(port)
{
    setObjectName(QStringLiteral("TFM_OBJECT_SIZE"));
    setWindowTitle(QStringLiteral("Настройки стола"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Every number box gets the range 0..max, a 56 pixel touch height and plus/minus symbols. The
    // 9999 bound on the sizes is only the box's limit; the real size check is left to
    // accept_sizes.
    const auto spin = [this](int value, int max) {
        auto* s = new QSpinBox(this);
        s->setRange(0, max);
        s->setValue(value);
        s->setMinimumHeight(56);
        s->setButtonSymbols(QAbstractSpinBox::PlusMinus);
        return s;
    };
    height_ = spin(h, 9999);
    height_->setObjectName(QStringLiteral("edt_height"));
    width_ = spin(w, 9999);
    width_->setObjectName(QStringLiteral("edt_width"));
    relay_ = spin(relay_port_from_1, 255);
    relay_->setObjectName(QStringLiteral("edt_port"));
    shape_ = new QComboBox(this);
    shape_->addItems({QStringLiteral("Прямоугольник"), QStringLiteral("Круг")});
    shape_->setCurrentIndex(circle ? 1 : 0);
    shape_->setMinimumHeight(56);
    form->addRow(QStringLiteral("Высота стола:"), height_);
    form->addRow(QStringLiteral("Ширина стола:"), width_);
    form->addRow(QStringLiteral("Форма стола"), shape_);
    form->addRow(QStringLiteral("Порт питания:"), relay_);
    column->addLayout(form);
    preview_ = new QFrame(this);
    preview_->setMinimumSize(260, 260);
    column->addWidget(preview_, 1, Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("btn_add"));
    add->setProperty("role", "primary");
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setProperty("role", "secondary");
    for (QPushButton* b : {add, cancel}) {
        b->setMinimumHeight(64);
        // Neither button is auto-default, so Enter typed in a spin box presses neither; the dialog
        // closes only by a tap.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &TFM_OBJECT_SIZE::accept_sizes);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QSpinBox* s : {height_, width_})
        connect(s, &QSpinBox::valueChanged, this, &TFM_OBJECT_SIZE::update_preview);
    connect(shape_, &QComboBox::currentIndexChanged, this, &TFM_OBJECT_SIZE::update_preview);
    // Run once by hand so the preview matches the values passed in before any change signal fires.
    update_preview();
}

int TFM_OBJECT_SIZE::object_h() const { return height_->value(); }
int TFM_OBJECT_SIZE::object_w() const { return width_->value(); }
bool TFM_OBJECT_SIZE::circle() const { return shape_->currentIndex() == 1; }
int TFM_OBJECT_SIZE::relay_port() const { return relay_->value(); }
int TFM_OBJECT_SIZE::shape() const { return circle() ? hall_geometry::circle_shape(object_h(), object_w()) : 0; }

void TFM_OBJECT_SIZE::update_preview()
{
    // Half size: the largest object fits the dialog.
    const int h = std::clamp(object_h(), 10, 500) / 2, w = std::clamp(object_w(), 10, 500) / 2;
    // Example: a circle of 200 by 300 gives h = 100 and w = 150, so radius = min(100, 150) / 2 =
    // 50 and the frame is 150 wide by 100 tall. A rectangle always gets radius 0.
    const int radius = circle() ? std::min(h, w) / 2 : 0;
    // A size under 20 halves to below 10: for example 5 clamps to 10, halves to 5, and is lifted
    // back to 10, so the frame never shrinks to nothing.
    preview_->setFixedSize(std::max(w, 10), std::max(h, 10));
    preview_->setStyleSheet(QStringLiteral("background: rgb(40,150,70); border: 2px solid #222; border-radius: %1px;").arg(radius));
}

void TFM_OBJECT_SIZE::accept_sizes()
{
    const hall_geometry::SizeCheck h = hall_geometry::check_height(object_h());
    // A non-empty message means the height failed the check. The message is shown, the box takes
    // the value the check returned, and the dialog stays open for another tap. The width is not
    // checked until the height passes.
    if (!h.message.isEmpty()) {
        port_.show_message(h.message);
        height_->setValue(h.value);
        return;
    }
    const hall_geometry::SizeCheck w = hall_geometry::check_width(object_w());
    if (!w.message.isEmpty()) {
        port_.show_message(w.message);
        width_->setValue(w.value);
        return;
    }
    accept();
}
