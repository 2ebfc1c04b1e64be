#pragma once

#include "OrderDocumentData.h"

#include <QList>
#include <QString>
#include <optional>

class AppContext;

// One part of a split payment (t_order_price_type).
struct FiscalSplitRow
{
    int pricetypeid = 0;
    QString type_name;
    double sum = 0;
    int isgroup = 0; // 0 cash, 1 card, -1 another type
};

// How an order was paid, as the registers see it.
enum class PaymentKind { Other = -1, Cash = 0, Card = 1, Mixed = 2 };

// Everything a fiscal receipt of an order needs, read through the main
// connection so that a payment not yet committed is seen as it will be.
struct FiscalOrder
{
    OrderHeaderRecord header;
    QList<OrderItemRow> items;
    QList<FiscalSplitRow> split;
    bool has_kitchen_header = false; // lines still wait for the kitchen
    int cash_id = 0, slip_id = 0;    // the point's cash and card payment types
    PaymentKind kind = PaymentKind::Other;
    double other_amount = 0;         // split parts of neither the cash nor the card type

    bool is_other_type(const FiscalSplitRow& row) const
    {
        return row.pricetypeid != cash_id && row.pricetypeid != slip_id;
    }
};

// Reads order `order_id` for `operation` ("return" lists the returned rows).
// Nothing, with `error` set, when the order cannot be read.
std::optional<FiscalOrder> load_fiscal_order(AppContext& ctx, int order_id, const QString& operation, QString* error);
