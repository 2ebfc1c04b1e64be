#pragma once

#include "OrderOptions.h"

#include <QDialog>

// "Дополнительные опции" for the selected order of the desk: its facts at
// the top and one big button per option.
class TFM_MORE_OPTIONS : public QDialog
{
    Q_OBJECT
public:
    TFM_MORE_OPTIONS(AppContext& ctx, CashDeskHooks& hooks, bool cashier_mode, const DeskOrderRow* order,
                     QWidget* parent = nullptr);

private:
    OrderOptions options_;
    const DeskOrderRow* order_;
};
