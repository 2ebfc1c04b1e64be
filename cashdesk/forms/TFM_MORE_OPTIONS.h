#pragma once

#include "OrderOptions.h"

#include <QDialog>
#include <optional>

// "Дополнительные опции" for the selected order of the desk: its facts at
// the top and one big button per option.
class TFM_MORE_OPTIONS : public QDialog
{
    Q_OBJECT
public:
    TFM_MORE_OPTIONS(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, const DeskOrderRow* order,
                     QWidget* parent = nullptr);

private:
    const DeskOrderRow* chosen() const { return order_ ? &*order_ : nullptr; }

    OrderOptions options_;
    // A copy: the desk re-reads its list on a timer while this is open.
    std::optional<DeskOrderRow> order_;
};
