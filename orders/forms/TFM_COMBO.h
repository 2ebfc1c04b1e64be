#pragma once

#include <QDialog>
#include <optional>

class AppContext;
class ComboComposer;
class MenuCache;
class QLabel;
class QTableWidget;
struct ComboChoice;
struct menu_struct;

// The combo composer on the touch screen: the groups on the left, the
// chosen group's items in the middle, the contents chosen so far on the
// right with the group's limits and the running total. Every rule is the
// ComboComposer's; this dialog only shows it and forwards the taps.
class TFM_COMBO : public QDialog
{
    Q_OBJECT
public:
    TFM_COMBO(ComboComposer& composer, QWidget* parent = nullptr);

private:
    void fill_combo_grid();
    int selected_content() const;

    ComboComposer& composer_;
    QTableWidget* grid_combo_group = nullptr;
    QTableWidget* grid_combo_item = nullptr;
    QTableWidget* grid_combo = nullptr;
    QLabel* lbl_needed = nullptr;
    QLabel* lbl_possible = nullptr;
    QLabel* lbl_chosen = nullptr;
    QLabel* lbl_total = nullptr;
};

// The composer for a combo entry of the menu: the composition, or nothing
// when the combo has no groups or the person cancelled.
std::optional<ComboChoice> compose_combo(AppContext& ctx, MenuCache& cache, const menu_struct& entry, QWidget* parent);
