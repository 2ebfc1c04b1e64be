#pragma once

#include "order_structs.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppContext;
struct ComboChoice;

// The combo composer without its widgets: the combo item's groups and their
// choices, the contents chosen so far with each group's counter, and the
// rules for choosing, swapping, removing, annotating, accepting and the
// quantity. The dialog (TFM_COMBO) only lays this out. UI thread.
class ComboComposer
{
public:
    struct Group
    {
        int group_id = 0;
        QString group_name;
        int price = 0;        // added to every choice of the group
        int min_count = 0, max_cont = 0;
        int default_item = 0; // the choice chosen at the start; may match none
        int count = 0;        // chosen so far (the group counter)
    };
    struct Choice
    {
        int default_id = 0; // s_combo_items.id
        int item_id = 0;
        QString item_name;
        int price = 0;
        int printer = 0;    // the kitchen division of the content
        int group_id = 0;
    };

    // `is_stopped`: whether an item is on the stop list.
    ComboComposer(AppContext& ctx, std::function<bool(int item_id)> is_stopped);

    // Loads the item's groups (false with the message when it has none),
    // makes the first current and pre-selects the groups' defaults.
    bool open(int item_id, const QString& item_name);

    // --- what the dialog shows ---------------------------------------------------------
    QString caption;
    QList<Group> groups;
    int current_group = -1;  // index into groups
    QList<Choice> choices;   // of the current group
    QList<complex_struct> contents;
    double quantity = 0;
    QString needed_text() const;   // "Необходимо: n"
    QString possible_text() const; // "Возможно: n"
    QString chosen_text() const;   // "Выбрано: n"
    QString total_text() const;    // "Итого: …"
    double get_store_sum_C();

    // --- the person's actions ------------------------------------------------------------
    void grid_combo_groupClickCell(int group_index);
    void grid_combo_itemClickCell(int choice_index);
    // `row`: the selected content; answers the row selected afterwards.
    int btn_deleteClick(int row);
    void AdvSmoothButton1Click(int row); // "Примечание"
    // True when the composer closes with the composition.
    bool btn_okClick();
    bool btn_combo_countClick();

    // The composition for the order line: contents, unit price, quantity.
    ComboChoice result() const;

private:
    bool select_combo_groups(int item_id);
    void select_combo_items(int group_id);
    void auto_fill();
    int group_index(int group_id) const;
    void add_content(const Choice& choice, int count);
    bool any_group_short() const;

    AppContext& ctx_;
    std::function<bool(int)> is_stopped_;
    bool total_known_ = false;
};
