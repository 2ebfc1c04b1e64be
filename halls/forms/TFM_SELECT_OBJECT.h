#pragma once

#include "TableChooser.h"

#include <QDialog>
#include <optional>

class AppContext;
class QListWidget;

// The record editor's object picker: the point's objects, each named
// "[" + hall + "]-" + object, as tall rows; a tap and "Выбрать" choose.
class TFM_SELECT_OBJECT : public QDialog
{
public:
    TFM_SELECT_OBJECT(AppContext& ctx, QWidget* parent = nullptr);
    std::optional<TableChoice> chosen() const { return chosen_; }

private:
    QList<TableChoice> objects_;
    QListWidget* list_ = nullptr;
    std::optional<TableChoice> chosen_;
};

// Shows the picker; the chosen object, nothing when cancelled.
std::optional<TableChoice> select_journal_object(AppContext& ctx, QWidget* parent);
