#pragma once

#include <QList>
#include <QString>

class AppContext;

// One line of the division check list.
struct KitchenDivisionChoice
{
    int id = 0;
    QString name;
    bool chosen = false;
};

// Which kitchen divisions the kitchen screen of this workstation shows. Each
// division has its own value in the workstation settings: cook_division_<id>
// holds the division's id when it is shown and "0" when not. With the
// configuration option personalDivs = "1" every cook has values of their own,
// cook_division_<id>_<employee id>. No division chosen means every division.
class KitchenDivisions
{
public:
    explicit KitchenDivisions(AppContext& ctx);

    // personalDivs: the choice belongs to the logged-in cook.
    bool personal() const;
    // showDivisions: every division ordered by name, with the choice stored for it.
    bool showDivisions(QList<KitchenDivisionChoice>& out, QString* error = nullptr) const;
    // The ids of the chosen divisions, ordered by the divisions' names.
    QList<int> chosen() const;
    // Stores the choice of one division at once.
    bool choose(int division_id, bool chosen);
    // The settings name of a division's value for this workstation (and cook).
    QString key(int division_id) const;

private:
    AppContext& ctx_;
};
