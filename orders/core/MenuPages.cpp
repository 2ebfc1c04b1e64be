/*
 * Reads the sales-screen menu from the menu cache database and looks up single items in the main
 * database by barcode, idout, PLU, price, stock and units. menu_sql is the main path. It resets
 * the page when the group changes and builds a WHERE condition with bound values for the search
 * type. It then hands that condition to read_rows, which returns one page together with the count
 * of all matches. Before each page, refresh_time_price may rebuild the cache, at most one check
 * per minute. fill_remains then adds stock counts to item rows when the workplace warns about
 * remains.
 */
#include "MenuPages.h"

#include "AppContext.h"
#include "MenuCache.h"
#include "TDM_BASE.h"
#include "kept_statements.h"
#include "sql_util.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace {

// The column order fixes the indexes read by row_to_entry, and kTotalColumn is the index just
// after the last one, so adding or moving a column means changing all three together.
const char* const kRowColumns =
    "pos_id, item_id, in_stop_list, parentid_g, item_name, price, isgroup, division_id, weight, mainShtrih, complex, "
    "certificate, certificate_id, isservice, isdish, item_group";
// The count of all matches follows the row columns.
constexpr int kTotalColumn = 16;

// Maps one result row, read in kRowColumns order, to a menu entry; remain_count is left untouched
// here and is filled later by fill_remains.
menu_struct row_to_entry(const sql::KeptQuery& q)
{
    menu_struct m;
    m.pos_id = q.value(0).toInt();
    m.item_id = q.value(1).toInt();
    m.in_stop_list = q.value(2).toInt();
    m.parentid_g = q.value(3).toInt();
    m.name = q.value(4).toString();
    m.price = q.value(5).toDouble();
    m.isgroup = q.value(6).toInt();
    m.division_id = q.value(7).toInt();
    m.weight = q.value(8).toInt();
    m.mainShtrih = q.value(9).toString();
    m.complex = q.value(10).toInt();
    m.certificate = q.value(11).toInt();
    m.certificate_id = q.value(12).toInt();
    m.isservice = q.value(13).toInt();
    m.isdish = q.value(14).toInt();
    m.item_group = q.value(15).toInt();
    return m;
}

// Builds count question marks joined by commas for an IN list, so 3 gives "?,?,?"; zero gives an
// empty text, which is why callers add the IN clause only when the id list is not empty.
QString placeholders(int count) { return QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')); }

} // namespace

LabelCode decode_label(const QString& code, const QString& prefix_c, const QString& prefix_w, int prefix_mode)
{
    LabelCode label;
    // Any length other than 13 answers kind None with an empty item code; a 13-character code
    // whose prefix matches neither prefix also ends as None.
    if (code.size() != 13)
        return label;
    const QString prefix = code.left(2);
    // Drops leading zeros but keeps at least one character, so "00042" becomes "42" and "00000"
    // becomes "0".
    const auto strip = [](QString digits) {
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return digits;
    };
    bool ok = false;
    if (prefix == prefix_c) {
        label.item_code = strip(code.mid(2, 5));
        label.quantity = code.mid(7, 5).toInt(&ok);
        // A piece field that is not a number turns the whole label into None.
        label.kind = ok ? LabelCode::Counted : LabelCode::None;
    } else if (prefix == prefix_w) {
        // Mode 1 moves one digit from the item code to the weight: mode 0 reads 5 item digits from
        // index 2 and the weight from index 7; mode 1 reads 4 item digits and the weight from
        // index 6, one character longer.
        const int item_length = prefix_mode == 1 ? 4 : 5;
        const int whole_digits = prefix_mode == 1 ? 3 : 2;
        label.item_code = strip(code.mid(2, item_length));
        const QString weight = code.mid(2 + item_length, 5 + (prefix_mode == 1 ? 1 : 0));
        bool whole_ok = false, grams_ok = false;
        const int whole = weight.left(whole_digits).toInt(&whole_ok);
        const int grams = weight.mid(whole_digits, 3).toInt(&grams_ok);
        // The weight is whole units plus thousandths, so a mode 0 weight field "01250" gives whole
        // 1 and grams 250, which makes quantity 1.25.
        label.quantity = whole + grams / 1000.0;
        label.kind = whole_ok && grams_ok ? LabelCode::Weighed : LabelCode::None;
    }
    // A non-digit anywhere in the item code voids an otherwise readable label; the quantity stays
    // set, but kind becomes None.
    if (label.kind != LabelCode::None) {
        for (QChar c : label.item_code)
            if (!c.isDigit())
                label.kind = LabelCode::None;
    }
    return label;
}

MenuPages::MenuPages(AppContext& ctx, MenuCache& cache) : ctx_(ctx), cache_(cache) {}

void MenuPages::refresh_time_price()
{
    // The cache carries the prices of the time price in force; it is rebuilt
    // only when that time price changes, not on every page. Time prices
    // change on whole minutes, so one look per minute is enough.
    const QDateTime now = ctx_.clock().now();
    // Truncating to the minute drops seconds and milliseconds, so every call within the same
    // minute compares equal and returns at once.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    if (minute == time_price_checked_)
        return;
    time_price_checked_ = minute;
    const int in_force = cache_.get_time_price_id();
    // FillMemoryMenu runs only when the id in force differs from the id the cache was built with,
    // so a minute with no change costs only the lookup of the id.
    if (in_force != cache_.built_time_price_id())
        cache_.FillMemoryMenu();
}

// Walks the parent links upward from parent_id, one query per level, until it reaches the root
// (0), a missing row or a query error; the result starts with the group itself.
QList<menu_struct> MenuPages::navigation_chain(int parent_id)
{
    QList<menu_struct> chain;
    QList<int> seen;
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    int current = parent_id;
    // A broken parent link must not loop for ever.
    while (current != 0 && seen.size() < 64 && !seen.contains(current)) {
        // The seen list stops the walk at the first repeated id, and the limit of 64 levels caps a
        // very long chain; either way the chain collected so far is returned.
        seen.append(current);
        sql::KeptQuery q(menu);
        QString error;
        if (!q.exec(QStringLiteral("SELECT %1 FROM local_items WHERE pos_id = ? LIMIT 1").arg(QLatin1String(kRowColumns)),
                    {QString::number(current)}, &error)) {
            ctx_.diag(QStringLiteral("Ошибка построения запроса извлечения вложенных меню: ") + error);
            // A failed query is logged and ends the walk with the levels collected before it; the
            // caller gets a shorter chain, not an error.
            break;
        }
        if (!q.next())
            break;
        const menu_struct group = row_to_entry(q);
        chain.append(group);
        current = group.parentid_g;
    }
    return chain;
}

// Runs one SELECT of menu rows, groups first and then by name. When total is given, each row also
// carries the count of all matches. When limit is above zero, only that page is read.
QList<menu_struct> MenuPages::read_rows(const QString& condition, const QVariantList& values, int limit, int offset,
                                        int* total, QString* error)
{
    QList<menu_struct> rows;
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    // A page is asked on every touch: its statement is kept prepared.
    sql::KeptQuery q(menu);
    // The number of all matches comes with the page, counted once by the
    // engine, so a page is one statement.
    QString statement = QStringLiteral("SELECT %1%3 FROM local_items WHERE %2 ORDER BY isgroup DESC, item_name")
                            .arg(QLatin1String(kRowColumns), condition,
                                 total ? QStringLiteral(", (SELECT COUNT(*) FROM local_items WHERE %1)").arg(condition)
                                       : QString());
    // The count subquery repeats the condition, so its placeholders need the values a second time:
    // one value "x" becomes ["x", "x"], and LIMIT and OFFSET follow after them.
    QVariantList bound = total ? values + values : values;
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ? OFFSET ?");
        bound << limit << offset;
    }
    // On failure, error holds the engine's text and the answer is an empty list; total is left as
    // the caller set it.
    if (!q.exec(statement, bound, error))
        return {};
    while (q.next()) {
        rows.append(row_to_entry(q));
        if (total)
            *total = q.value(kTotalColumn).toInt();
    }
    // An empty page carries no count column. On the first page that means there are no matches; on
    // a later page the count is asked separately, for example when the page lies past the end.
    if (total && rows.isEmpty())
        *total = offset == 0 ? 0 : sql::scalar(menu, QStringLiteral("SELECT COUNT(*) FROM local_items WHERE ") + condition, values).toInt();
    return rows;
}

// Ids of items in the main database that have an extra barcode equal to code; a failed query gives
// the same empty list as no match.
QList<int> MenuPages::items_with_barcode(const QString& code)
{
    QList<int> ids;
    QSqlQuery q(ctx_.base().dbConnect());
    if (sql::exec(q, QStringLiteral("SELECT DISTINCT itemid FROM s_shtrih WHERE shtrih = ?"), {code}))
        while (q.next())
            ids.append(q.value(0).toInt());
    return ids;
}

void MenuPages::fill_remains(QList<menu_struct>& rows)
{
    // Only items with a position get a stock lookup, one query per row, and only when the
    // workplace warns about remains; groups and rows with pos_id 0 keep their remain_count.
    if (ctx_.workplace().warn_about_remains != 1)
        return;
    for (menu_struct& m : rows)
        if (m.isgroup == 0 && m.pos_id != 0)
            m.remain_count = get_remain_count(m.item_id);
}

bool MenuPages::indexed_search(const QString& column, const QString& text, QString* condition, QVariantList* values) const
{
    // A trigram index finds only texts of three characters or more.
    const QString upper = text.toUpper();
    // The length is counted in UCS-4 code points, so a character outside the basic plane counts
    // once; a two-character text such as "AB" returns false and the caller falls back to instr.
    if (!cache_.has_search_index() || upper.toUcs4().size() < 3)
        return false;
    // One quoted phrase: the index reads nothing of the text as its own syntax.
    const QString phrase = QLatin1Char('"') + QString(upper).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    *condition = QStringLiteral("rowid IN (SELECT rowid FROM local_items_search WHERE local_items_search MATCH ?)");
    *values << (column.isEmpty() ? phrase : column + QStringLiteral(" : ") + phrase);
    return true;
}

bool MenuPages::menu_sql(QList<menu_struct>& page, int parent_id, const QString& search_text, MenuPageState& state,
                         QString* error)
{
    // A change of group resets to page 1, while the same group keeps whatever page the form set;
    // the chain is read only when browsing, never for a search.
    if (parent_id != state.parent_id) {
        state.page = 1;
        state.parent_id = parent_id;
    }
    const QList<menu_struct> chain = search_text.isEmpty() ? navigation_chain(parent_id) : QList<menu_struct>{};
    const int size = std::max(1, state.page_size);
    const bool in_group = parent_id != 0 && search_text.isEmpty();
    // extras counts the rows added to the first page inside a group: "В начало" plus one row for
    // each chain level.
    const int extras = in_group ? 1 + int(chain.size()) : 0;
    refresh_time_price();

    QString condition;
    QVariantList values;
    const QString text = search_text.trimmed();
    if (text.isEmpty()) {
        condition = QStringLiteral("parentid_g = ?");
        values << QString::number(parent_id);
    } else if (state.layout == 0 || state.search_type == QStringLiteral("Наименование")) {
        // The cache keeps names and articles upper-cased, so a plain
        // substring test folds Cyrillic too and takes "%" and "_" literally.
        if (!indexed_search(state.layout == 1 ? QStringLiteral("search_name") : QString(), text, &condition, &values)) {
            condition = state.layout == 1 ? QStringLiteral("instr(search_name, ?) > 0")
                                          : QStringLiteral("(instr(search_name, ?) > 0 OR instr(articul, ?) > 0)");
            values << text.toUpper();
            if (state.layout == 0)
                values << text.toUpper();
        }
    } else if (state.search_type == QStringLiteral("Штрих-код")) {
        // The barcode search matches an item's main barcode, or any item that has an extra barcode
        // equal to the text.
        const QList<int> ids = items_with_barcode(text);
        condition = QStringLiteral("(mainShtrih = ?") + (ids.isEmpty() ? QString() : QStringLiteral(" OR item_id IN (%1)").arg(placeholders(ids.size()))) + ')';
        values << text;
        for (int id : ids)
            values << QString::number(id);
    } else if (state.search_type == QStringLiteral("PLU-код")) {
        condition = QStringLiteral("plu = ?");
        values << text;
    } else if (state.search_type == QStringLiteral("Код товара")) {
        condition = QStringLiteral("idout = ? AND isgroup = '0'");
        values << text;
    } else if (indexed_search(QStringLiteral("articul"), text, &condition, &values)) {
        condition += QStringLiteral(" AND isgroup = '0'");
    } else {
        condition = QStringLiteral("instr(articul, ?) > 0 AND isgroup = '0'");
        values << text.toUpper();
    }

    // The first page gives room to "В начало" and the chain, but always shows at least one row.
    const int first_page_rows = std::max(1, size - extras);
    const int limit = state.page == 1 ? first_page_rows : size;
    // With page_size 24 inside a group two levels deep, extras is 3, so page 1 reads 21 rows at
    // offset 0, page 2 reads 24 at offset 21, and page 3 reads at offset 45.
    const int offset = state.page == 1 ? 0 : first_page_rows + (state.page - 2) * size;
    int total = 0;
    QString failure;
    QList<menu_struct> rows = read_rows(condition, values, limit, offset, &total, &failure);
    // A failed query returns before page is cleared, so the page shown keeps its old rows.
    if (!failure.isEmpty()) {
        if (error)
            *error = QStringLiteral("Ошибка выполнения запроса при выборе меню! ") + failure;
        return false;
    }
    fill_remains(rows);
    // The page count includes the added rows: 50 matches with extras 3 and size 24 give ceil(53 /
    // 24) = 3 pages, and no matches still give 1.
    state.pages = std::max(1, int(std::ceil(double(total + extras) / size)));

    page.clear();
    if (in_group && state.page == 1) {
        menu_struct home;
        home.name = QStringLiteral("В начало");
        home.isgroup = 1;
        page.append(home);
        // The chain is stored child first, so it is appended in reverse to show the root first and
        // end with the current group.
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            page.append(*it);
    }
    page.append(rows);
    return true;
}

// Reads every matching item without paging; stop-listed items are left out unless asked for.
// read_rows gets no error pointer, so a failed query gives an empty list without a message.
QList<menu_struct> MenuPages::find_by_barcode(const QString& code, bool include_stop_listed)
{
    const QList<int> ids = items_with_barcode(code);
    QString condition = QStringLiteral("isgroup = '0' AND (mainShtrih = ?")
        + (ids.isEmpty() ? QString() : QStringLiteral(" OR item_id IN (%1)").arg(placeholders(ids.size()))) + ')';
    if (!include_stop_listed)
        condition += QStringLiteral(" AND in_stop_list = '0'");
    QVariantList values{code};
    for (int id : ids)
        values << QString::number(id);
    QList<menu_struct> rows = read_rows(condition, values, 0, 0, nullptr, nullptr);
    fill_remains(rows);
    return rows;
}

QList<menu_struct> MenuPages::find_by_idout(const QString& code, bool include_stop_listed)
{
    QString condition = QStringLiteral("isgroup = '0' AND idout = ?");
    if (!include_stop_listed)
        condition += QStringLiteral(" AND in_stop_list = '0'");
    QList<menu_struct> rows = read_rows(condition, {code}, 0, 0, nullptr, nullptr);
    fill_remains(rows);
    return rows;
}

QList<menu_struct> MenuPages::find_by_plu(const QString& code, bool include_stop_listed)
{
    // PLU codes are compared as rounded whole numbers.
    QString condition = QStringLiteral("isgroup = '0' AND plu <> '' AND CAST(ROUND(CAST(plu AS REAL)) AS INTEGER) = ?");
    if (!include_stop_listed)
        condition += QStringLiteral(" AND in_stop_list = '0'");
    // The code is bound as a 64-bit integer, so a code that is not a whole number converts to 0
    // before the comparison.
    QList<menu_struct> rows = read_rows(condition, {code.toLongLong()}, 0, 0, nullptr, nullptr);
    fill_remains(rows);
    return rows;
}

// Tries the time price in force first, if it lists the item; then the workplace menu's row for
// this position when a menu is set; otherwise the item card. A deleted item finds no row.
double MenuPages::get_item_price(int item_id, int pos_id)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    const int time_price = cache_.get_time_price_id();
    if (time_price != 0) {
        const QVariant price = sql::scalar(
            db, QStringLiteral("SELECT price FROM t_time_price_items WHERE timepriceid = ? AND itemid = ? LIMIT 1"),
            {time_price, item_id});
        // A time price with no row for the item, or with a NULL price, falls through to the
        // ordinary price.
        if (price.isValid() && !price.isNull())
            return price.toDouble();
    }
    bool ok = false;
    QString error;
    QVariant price;
    if (ctx_.workplace().menu_id != 0)
        price = sql::scalar(db,
                            QStringLiteral("SELECT tmi.price FROM t_menu_items tmi JOIN s_items si ON si.id = tmi.itemid "
                                           "WHERE tmi.menuid = ? AND tmi.itemid = ? AND tmi.id = ? AND si.mark_deleted = 0"),
                            {ctx_.workplace().menu_id, item_id, pos_id}, &ok, &error);
    else
        price = sql::scalar(db, QStringLiteral("SELECT price FROM s_items WHERE id = ? AND mark_deleted = 0"), {item_id}, &ok,
                            &error);
    if (!ok)
        ctx_.diag(QStringLiteral("Ошибка выполнения запроса при выборе цены! ") + error);
    return price.toDouble();
}

double MenuPages::get_remain_count(int item_id)
{
    bool ok = false;
    QString error;
    // Takes the first stock row by id for the item in the workplace's warehouse; no row, or a
    // failed query after its log line, gives 0.
    const QVariant quantity =
        sql::scalar(ctx_.base().dbConnect(),
                    QStringLiteral("SELECT quantity FROM temp_remains WHERE item_id = ? AND warehouseid = ? ORDER BY id LIMIT 1"),
                    {item_id, ctx_.workplace().warehouseid}, &ok, &error);
    if (!ok)
        ctx_.diag(QStringLiteral("Ошибка при выборе остатков для товара... ") + error);
    return quantity.toDouble();
}

QList<UnitPrice> MenuPages::get_item_specifications(int item_id)
{
    QList<UnitPrice> rows;
    QSqlQuery q(ctx_.base().dbConnect());
    // Units come from barcode rows with no barcode, one unit per row, in insertion order; the left
    // join leaves measure_name empty when the unit row is missing.
    if (!sql::exec(q,
                   QStringLiteral("SELECT i.name, u.name, s.price, s.measureid FROM s_shtrih s JOIN s_items i ON i.id = s.itemid "
                                  "LEFT JOIN s_units_of_measurement u ON u.id = s.measureid "
                                  "WHERE s.itemid = ? AND (s.shtrih IS NULL OR s.shtrih = '') ORDER BY s.id"),
                   {item_id}))
        return rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toInt()});
    return rows;
}
