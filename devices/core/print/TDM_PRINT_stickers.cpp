// Labels: price labels of a barcode and the label of a packed item.
#include "TDM_PRINT.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "sql_util.h"

#include <QSqlQuery>

namespace {

// Indexed by label_type, which print_sticker checks is 0..2 before indexing; type 1 is the only
// one given an old price, and type 2 gets no articul or description.
const char* const kStickerTemplates[] = {"sticker", "sticker_desc_price", "sticker_small"};

// One page per copy: the template's block "Page1" repeated, each after a page break.
ReportDataset copy_pages(int copies)
{
    // Each row sets the CSS of one page, and the first row's page_break is empty so the first
    // label does not start on a blank page; for copies 3 the rows are "", break, break, and copies
    // 0 or less gives no rows.
    ReportDataset pages;
    for (int i = 0; i < copies; ++i)
        pages.append({{QStringLiteral("page_break"), i == 0 ? QString() : QStringLiteral("page-break-before:always")}});
    return pages;
}

} // namespace

// The price is tried in order: the price list's row when price_list_id is nonzero, then the
// workplace menu's price when w_.menu_id is nonzero, then own_price. A failed query returns 0 with
// `error` filled, so callers must test `error` and not the price, since 0 is also a valid price.
double TDM_PRINT::sticker_price(int item_id, int price_list_id, double own_price, QString* error) const
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    bool ok = false;
    if (price_list_id != 0) {
        const QVariant price = sql::scalar(db,
                                           QStringLiteral("SELECT price FROM r_prices_types WHERE itemid = ? AND "
                                                          "pricetypeid = ? AND COALESCE(mark_deleted, 0) = 0"),
                                           {item_id, price_list_id}, &ok, error);
        // ok false means the query itself failed; a missing row leaves ok true and an invalid
        // QVariant, which falls through to the next source.
        if (!ok)
            return 0;
        if (price.isValid())
            return price.toDouble();
    }
    if (w_.menu_id != 0) {
        const QVariant price = sql::scalar(db, QStringLiteral("SELECT price FROM t_menu_items WHERE menuid = ? AND itemid = ?"),
                                           {w_.menu_id, item_id}, &ok, error);
        if (!ok)
            return 0;
        if (price.isValid())
            return price.toDouble();
    }
    return own_price;
}

QString TDM_PRINT::print_sticker(int owner_id, const QString& owner_kind, int price_list_id, int copies, int label_type,
                                 const QString& printer)
{
    // Held for the whole call, until the label has been output or refused.
    Document document(*this);
    if (label_type < 0 || label_type > 2)
        return QStringLiteral("Неизвестный тип этикетки: %1").arg(label_type);
    // No copies means nothing to print, answered with the empty text the same as a print without
    // error.
    if (copies <= 0)
        return {};
    QString statement;
    // owner_id is the item's id for "items", which prints its main barcode, and the id of an
    // s_shtrih row for "shtrih", which prints that barcode; both statements return the same six
    // columns, so the reads below use fixed indexes.
    if (owner_kind == QLatin1String("items"))
        statement = QStringLiteral("SELECT i.id, i.mainShtrih, i.name, i.price, i.description, i.articul "
                                   "FROM s_items i WHERE i.id = ?");
    else if (owner_kind == QLatin1String("shtrih"))
        statement = QStringLiteral("SELECT i.id, s.shtrih, i.name, i.price, i.description, i.articul "
                                   "FROM s_shtrih s JOIN s_items i ON i.id = s.itemid WHERE s.id = ?");
    else
        return QStringLiteral("Неизвестный вид штрих-кода: %1").arg(owner_kind);

    QString error;
    QSqlQuery q(ctx_.base().dbConnect());
    if (!sql::exec(q, statement, {owner_id}, &error))
        return QStringLiteral("Ошибка при чтении товара для этикетки! ") + error;
    if (!q.next())
        return QStringLiteral("Штрих-код для этикетки не найден");
    const int item_id = q.value(0).toInt();
    const QString barcode = q.value(1).toString().trimmed();
    const QString name = q.value(2).toString();
    // The barcode is trimmed first, so a barcode of spaces counts as missing.
    if (barcode.isEmpty())
        return QStringLiteral("У товара \"%1\" нет штрих-кода").arg(name);
    // The item's own price from column 3 is the last fallback; `error` is tested rather than the
    // price because a zero price is valid.
    const double price = sticker_price(item_id, price_list_id, q.value(3).toDouble(), &error);
    if (!error.isEmpty())
        return QStringLiteral("Ошибка при чтении цены для этикетки! ") + error;
    double old_price = 0;
    if (label_type == 1 && w_.old_price_id != 0) {
        bool ok = false;
        old_price = sql::scalar(ctx_.base().dbConnect(),
                                QStringLiteral("SELECT price FROM r_prices_types WHERE itemid = ? AND pricetypeid = ? "
                                               "AND COALESCE(mark_deleted, 0) = 0"),
                                {item_id, w_.old_price_id}, &ok, &error)
                        .toDouble();
        if (!ok)
            return QStringLiteral("Ошибка при чтении старой цены! ") + error;
    }

    const NumberFormatRules rules = main_rules();
    Report report;
    if (!load_template(report, QString::fromLatin1(kStickerTemplates[label_type]), false, &error))
        return error;
    report.set_variable(QStringLiteral("item_name"), name);
    report.set_variable(QStringLiteral("price"), money(price, rules));
    report.set_variable(QStringLiteral("barcode_text"), barcode);
    // The small template (type 2) has no fields for articul or description.
    if (label_type != 2) {
        report.set_variable(QStringLiteral("articul"), q.value(5).toString());
        report.set_variable(QStringLiteral("descr"), q.value(4).toString());
    }
    // An old price of 0 sets an empty text, so the template shows nothing there.
    if (label_type == 1)
        report.set_variable(QStringLiteral("old_price"),
                            old_price != 0 ? QStringLiteral("Старая цена:") + money(old_price, rules) : QString());
    if (!report.set_barcode(QStringLiteral("barcode"), barcode, &error))
        return QStringLiteral("Штрих-код \"%1\" не печатается: %2").arg(barcode, error);
    // Repeats the Page1 block once per copy, each later copy after a page break.
    report.bind_dataset(QStringLiteral("Page1"), copy_pages(copies));
    return output(report, printer, QStringLiteral("Этикетка ") + name, {});
}

// Prints values the caller has already worked out: quantity goes out as the text given, and
// label_code is both the barcode and the text printed under it.
QString TDM_PRINT::print_weight_sticker(const QString& item_name, double price, const QString& quantity, double sum,
                                        const QString& label_code, const QString& printer)
{
    Document document(*this);
    const NumberFormatRules rules = main_rules();
    QString error;
    Report report;
    if (!load_template(report, QStringLiteral("sticker_weight"), false, &error))
        return error;
    report.set_variable(QStringLiteral("item_name"), item_name);
    report.set_variable(QStringLiteral("price"), money(price, rules));
    report.set_variable(QStringLiteral("weight"), quantity);
    report.set_variable(QStringLiteral("sum"), money(sum, rules));
    report.set_variable(QStringLiteral("barcode1_text"), label_code);
    if (!report.set_barcode(QStringLiteral("barcode1"), label_code, &error))
        return QStringLiteral("Ошибка при печати  ") + error;
    return output(report, printer, QStringLiteral("Этикетка ") + item_name, {});
}
