/*
 * Shows a point's objects as a grid of big buttons, with an optional sideways strip of hall
 * buttons above, and returns the object the user picks. TableChooser supplies the halls, the
 * objects of a hall and the final choice. show_hall rebuilds the button grid for one hall and
 * remembers that hall in location_id_. object_tapped asks the chooser to confirm the pick: it
 * accepts the dialog when the chooser agrees and otherwise redraws the same hall.
 * show_objects_form never runs exec when the constructor found halls switched on but none stored.
 */
#include "TFM_OBJECTS.h"

#include "AppContext.h"
#include "UserPort.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Buttons per grid row. Object i goes to row i / 4, column i % 4, so the sixth object (i = 5) sits
// in row 1, column 1.
constexpr int kColumns = 4;

QPushButton* big_button(const QString& text, const QString& name, QWidget* parent, const char* role)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("role", role);
    b->setMinimumHeight(80);
    b->setAutoDefault(false);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

TFM_OBJECTS::TFM_OBJECTS(AppContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx), chooser_(ctx)
{
    setObjectName(QStringLiteral("TFM_OBJECTS"));
    setWindowTitle(QStringLiteral("Выберите стол"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Выберите стол"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    if (chooser_.halls_on()) {
        const QList<hall_entry> halls = chooser_.halls();
        // The constructor returns before the object area and the close button are built. ready_
        // false tells show_objects_form not to show the dialog at all.
        if (halls.isEmpty()) {
            ready_ = false;
            ctx_.port().show_message(QStringLiteral("Нет созданых помещений!"), MessageOptions::closing_after(2500));
            return;
        }
        // Many halls scroll sideways rather than squeeze their captions.
        auto* strip = new QScrollArea(this);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setFixedHeight(100);
        auto* strip_page = new QWidget(strip);
        // The shown hall stands out from the others.
        strip_page->setStyleSheet(QStringLiteral("QPushButton:checked { background: #1f5fa8; border: 3px solid #0d2f57; }"));
        auto* row = new QHBoxLayout(strip_page);
        for (const hall_entry& hall : halls) {
            auto* b = big_button(hall.name, QStringLiteral("btn_hall_%1").arg(hall.id), strip_page, "secondary");
            b->setCheckable(true);
            // Within strip_page, autoExclusive makes the checkable hall buttons act as one radio
            // group, so exactly one stays checked.
            b->setAutoExclusive(true);
            connect(b, &QPushButton::clicked, this, [this, id = hall.id] { show_hall(id); });
            row->addWidget(b);
        }
        strip->setWidget(strip_page);
        column->addWidget(strip);
    }

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    objects_page_ = new QWidget(area);
    auto* page_column = new QVBoxLayout(objects_page_);
    empty_ = new QLabel(objects_page_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty("role", "message");
    page_column->addWidget(empty_);
    objects_grid_ = new QGridLayout;
    objects_grid_->setSpacing(12);
    page_column->addLayout(objects_grid_);
    page_column->addStretch(1);
    area->setWidget(objects_page_);
    column->addWidget(area, 1);

    auto* close = big_button(QStringLiteral("Закрыть"), QStringLiteral("btn_close"), this, "secondary");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close);

    // The first hall is checked and shown on opening. When halls are off, show_hall(-1) is used
    // instead.
    if (chooser_.halls_on()) {
        const QList<hall_entry> halls = chooser_.halls();
        if (auto* first = findChild<QPushButton*>(QStringLiteral("btn_hall_%1").arg(halls.first().id)))
            first->setChecked(true);
        show_hall(halls.first().id);
    } else {
        show_hall(-1);
    }
}

void TFM_OBJECTS::show_hall(int location_id)
{
    location_id_ = location_id;
    // takeAt(0) removes the layout's entries one by one. Deleting each widget destroys the old
    // button together with its connection, and deleting the item frees the layout entry.
    while (QLayoutItem* item = objects_grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<TableChoice> objects = chooser_.objects(location_id);
    empty_->setText(objects.isEmpty() ? QStringLiteral("Нет созданых столиков!") : QString());
    empty_->setVisible(objects.isEmpty());
    for (int i = 0; i < objects.size(); ++i) {
        const TableChoice& o = objects.at(i);
        auto* b = big_button(o.name, QStringLiteral("btn_object_%1").arg(o.id), objects_page_, "primary");
        connect(b, &QPushButton::clicked, this, [this, id = o.id] { object_tapped(id); });
        objects_grid_->addWidget(b, i / kColumns, i % kColumns);
        b->show(); // at once, not at the next event round, when the chooser is already open
    }
}

void TFM_OBJECTS::object_tapped(int object_id)
{
    // Only the chooser decides whether the tap yields a choice. An empty result keeps the dialog
    // open and redraws the remembered hall.
    chosen_ = chooser_.choose(object_id);
    if (chosen_) {
        accept();
        return;
    }
    show_hall(location_id_); // the object went meanwhile: the hall as it is now
}

// Returns nullopt when the point has halls on but none stored, or when the dialog is closed. The
// dialog takes the parent's size, or 1024×768 without a parent.
std::optional<TableChoice> show_objects_form(AppContext& ctx, QWidget* parent)
{
    TFM_OBJECTS form(ctx, parent);
    if (!form.ready())
        return std::nullopt;
    if (parent)
        form.resize(parent->size());
    else
        form.resize(1024, 768);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.chosen();
}
