#pragma once

#include "TableChooser.h"

#include <QDialog>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

// The plain table chooser "Выберите стол" for a point without the hall map:
// the halls as a row of buttons (when the point uses halls) and the objects
// of the chosen hall as big buttons. A tap on an object chooses it.
class TFM_OBJECTS : public QDialog
{
public:
    TFM_OBJECTS(AppContext& ctx, QWidget* parent = nullptr);

    // False (after "Нет созданых помещений!") when the point uses halls and has none.
    bool ready() const { return ready_; }
    std::optional<TableChoice> chosen() const { return chosen_; }
    void show_hall(int location_id);

private:
    void object_tapped(int object_id);

    AppContext& ctx_;
    TableChooser chooser_;
    QWidget* objects_page_ = nullptr;
    QGridLayout* objects_grid_ = nullptr;
    QLabel* empty_ = nullptr;
    int location_id_ = -1;
    bool ready_ = true;
    std::optional<TableChoice> chosen_;
};

// Shows the chooser; the chosen object, nothing when closed or refused.
std::optional<TableChoice> show_objects_form(AppContext& ctx, QWidget* parent);
