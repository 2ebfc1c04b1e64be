#include "MenuCache.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "WorkplaceSettings.h"
#include "sql_util.h"
#include "texts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The downloaded tables the cache is made of; their markers live in c_base.
const char* const kMarkedTables[] = {"s_items", "t_menu_items", "s_certificates", "t_time_price_items", "d_stop_list",
                                     "s_automated_point"};

const char* const kWeekdayColumns[] = {"one", "two", "three", "four", "five", "six", "seven"};

// The cache's indexes: a group's page, an item, a barcode scan, a position.
const char* const kIndexes[][2] = {{"local_items_parent", "parentid_g"},
                                   {"local_items_item", "item_id"},
                                   {"local_items_barcode", "mainShtrih"},
                                   {"local_items_position", "pos_id"}};

} // namespace

const char* const MenuCache::kColumns[] = {"in_stop_list", "pos_id",   "item_id",        "isgroup",  "item_name",
                                           "parentid_g",   "price",    "division_id",    "weight",   "complex",
                                           "certificate",  "certificate_id", "search_name", "articul", "plu",
                                           "idout",        "mainShtrih", "isservice",    "isdish",
                                           "item_group"};
const int MenuCache::kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));

MenuCache::MenuCache(AppContext& ctx, const WorkplaceSettings& settings) : ctx_(ctx), settings_(settings) {}

int MenuCache::get_time_price_id()
{
    const QDateTime now = ctx_.clock().now();
    // Weekday column from a fixed list: Monday is "one".
    const QString weekday = QLatin1String(kWeekdayColumns[now.date().dayOfWeek() - 1]);
    const QString statement =
        QStringLiteral("SELECT tp.id FROM s_time_price tp JOIN t_time_price_ap ap ON ap.timepriceid = tp.id "
                       "WHERE ap.idautomatedpoint = ? AND DATE(tp.datebegin) <= ? AND DATE(tp.dateend) >= ? "
                       "AND tp.timestart <= ? AND tp.timeend >= ? AND tp.")
        + weekday + QStringLiteral(" = 1 ORDER BY tp.id LIMIT 1");
    const QString date = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString time = now.time().toString(QStringLiteral("HH:mm:ss"));
    return sql::scalar(ctx_.base().dbConnect(), statement, {ctx_.run().idap.get(), date, date, time, time}).toInt();
}

QHash<QString, QString> MenuCache::read_marks()
{
    QHash<QString, QString> marks;
    for (const char* table : kMarkedTables)
        marks.insert(QLatin1String(table), ctx_.base().get_option(QLatin1String(table), QString()));
    return marks;
}

bool MenuCache::create_table(QString* error)
{
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    if (sql::table_exists(menu, QStringLiteral("local_items")))
        return true;
    QStringList columns;
    for (const char* c : kColumns) {
        const QString name = QLatin1String(c);
        const int width = (name == QLatin1String("item_name") || name == QLatin1String("search_name")) ? 255
            : (name == QLatin1String("idout") || name == QLatin1String("mainShtrih"))                 ? 50
                                                                                                        : 20;
        columns << name + QStringLiteral(" varchar(%1)").arg(width);
    }
    return sql::exec(menu, QStringLiteral("CREATE TABLE local_items (") + columns.join(QStringLiteral(", ")) + ')', {}, error)
        && create_indexes(error);
}

bool MenuCache::create_indexes(QString* error)
{
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    for (const auto& [index, column] : kIndexes)
        if (!sql::exec(menu,
                       QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON local_items (%2)").arg(QLatin1String(index), QLatin1String(column)),
                       {}, error))
            return false;
    return true;
}

void MenuCache::drop_indexes()
{
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    for (const auto& [index, column] : kIndexes)
        sql::exec(menu, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
}

void MenuCache::create_search_index()
{
    const QSqlDatabase menu = ctx_.base().dbConnectionMenu();
    if (search_index_ || sql::table_exists(menu, QStringLiteral("local_items_search"))) {
        search_index_ = true;
        return;
    }
    // Over the cache's own rows (external content): the names and articles
    // are already upper-cased, so the index compares them exactly, as the
    // substring test it stands in for does.
    QString error;
    search_index_ = sql::exec(menu,
                              QStringLiteral("CREATE VIRTUAL TABLE local_items_search USING fts5(search_name, articul, "
                                             "content='local_items', tokenize='trigram case_sensitive 1')"),
                              {}, &error);
    if (!search_index_)
        ctx_.diag(QStringLiteral("Поиск по меню без индекса: ") + error);
}

bool MenuCache::FillMemoryMenu()
{
    TDM_BASE& base = ctx_.base();
    const QSqlDatabase main = base.dbConnect();
    const QSqlDatabase menu = base.dbConnectionMenu();
    QString error;
    const auto fail = [this](const QString& text) {
        ctx_.diag(QStringLiteral("Ошибка механизма работы с виртуальной таблицей: ") + text);
        return false;
    };
    if (!main.isOpen() || !menu.isOpen())
        return fail(QStringLiteral("нет подключения к базе"));

    const int time_price = get_time_price_id();
    const bool mysql = sql::engine(main) == QLatin1String("mysql");
    // The search copies (name and article) are upper-cased here rather than
    // by the engine: SQLite's UPPER() knows only Latin letters.
    const QString search = mysql ? QStringLiteral("si.name") : QStringLiteral("IFNULL(si.search_item_name, si.name)");
    const QString time_price_of_item = time_price
        ? QStringLiteral("(SELECT tpi.price FROM t_time_price_items tpi WHERE tpi.timepriceid = ? AND tpi.itemid = si.id LIMIT 1)")
        : QStringLiteral("NULL");
    // The certificates and the stop list are counted once per item by a
    // grouped join: asked per row, a large catalogue pays three look-ups per
    // item, which on a shared server the whole fill waits for.
    const QString common = QStringLiteral(
        "si.name, %1, si.weight, si.complex, COALESCE(c.certificates, 0), c.last_certificate, "
        "%2, si.articul, si.plu, si.idout, si.mainShtrih, si.isservice, si.cook_type, COALESCE(sl.stops, 0), %3 ");
    const QString counted = QStringLiteral(
        "LEFT JOIN (SELECT itemid, count(*) AS certificates, max(id) AS last_certificate FROM s_certificates GROUP BY itemid) c ON c.itemid = si.id "
        "LEFT JOIN (SELECT menu_item_id, count(*) AS stops FROM d_stop_list GROUP BY menu_item_id) sl ON sl.menu_item_id = si.id ");
    QString statement;
    QVariantList values;
    if (time_price)
        values << time_price;
    if (settings_.menu_id != 0) {
        statement = QStringLiteral("SELECT tmi.id, tmi.itemid, tmi.isgroup, tmi.parentid, tmi.printer, tmi.price, ")
            + common.arg(QStringLiteral("si.parentid"), search, time_price_of_item)
            + QStringLiteral("FROM t_menu_items tmi JOIN s_items si ON si.id = tmi.itemid ") + counted
            + QStringLiteral("WHERE tmi.menuid = ? and si.mark_deleted=0 ");
        values << settings_.menu_id;
    } else {
        statement = QStringLiteral("SELECT si.id, si.id, si.isgroup, si.parentid, si.i_printer, si.price, ")
            + common.arg(QStringLiteral("si.parentid"), search, time_price_of_item)
            + QStringLiteral("FROM s_items si ") + counted + QStringLiteral("WHERE si.i_useInMenu = 1 and si.mark_deleted=0 ");
    }

    QSqlQuery source(main);
    source.setForwardOnly(true);
    if (!sql::exec(source, statement, values, &error))
        return fail(QStringLiteral("Ошибка переноса записей виртуальной таблицы \n\r") + error);
    if (!create_table(&error))
        return fail(QStringLiteral("Ошибка создания полей виртуальной таблицы \n\r") + error);
    create_search_index();

    // Column order of `source`: 0 pos, 1 item, 2 isgroup, 3 parent (the
    // menu position's parent: navigation), 4 division, 5 base price, 6 name,
    // 7 the item's own catalogue group (notes and group discounts), 8 weight, 9 complex, 10 certificate
    // count, 11 certificate id, 12 search, 13 articul, 14 plu, 15 idout,
    // 16 barcode, 17 isservice, 18 cook type, 19 stop-list count, 20 time price.
    const auto text = [](const QVariant& v) { return v.isNull() ? QString() : v.toString(); };
    const auto number = [](const QVariant& v) {
        if (v.isNull())
            return QString();
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : texts::general_number(d);
    };

    // The rows go through SQLite's own statement interface: the cache is
    // always an in-memory SQLite database, and binding 19 texts per row
    // through the generic SQL layer costs more than the copy itself.
    if (!sql::exec(menu, QStringLiteral("BEGIN")) || !sql::exec(menu, QStringLiteral("DELETE FROM local_items"), {}, &error))
        return fail(QStringLiteral("Ошибка переноса записей виртуальной таблицы \n\r") + error);
    // The indexes are made anew over the loaded rows (inside the same
    // transaction): sorting once costs far less than keeping four indexes in
    // step row by row through hundreds of thousands of items. A screen's
    // query still open on the cache keeps them from being dropped; then the
    // rows go into the indexes as they are.
    drop_indexes();
    sql::NativeStatement insert(menu, QStringLiteral("INSERT INTO local_items VALUES (")
                                          + QStringList(kColumnCount, QStringLiteral("?")).join(',') + ')');
    if (!insert.ok()) {
        sql::exec(menu, QStringLiteral("ROLLBACK"));
        return fail(insert.error());
    }
    const auto flag = [](const QVariant& count) { return count.toInt() > 0 ? QStringLiteral("1") : QStringLiteral("0"); };
    while (source.next()) {
        const QVariant time_price_value = source.value(20);
        const QVariant price = time_price_value.isNull() ? source.value(5) : time_price_value;
        const QVariantList row{flag(source.value(19)),         text(source.value(0)),  text(source.value(1)),
                               text(source.value(2)),          text(source.value(6)),  text(source.value(3)),
                               number(price),                  text(source.value(4)),  text(source.value(8)),
                               text(source.value(9)),          flag(source.value(10)), text(source.value(11)),
                               text(source.value(12)).toUpper(), text(source.value(13)).toUpper(), text(source.value(14)),
                               text(source.value(15)),         text(source.value(16)), text(source.value(17)),
                               text(source.value(18)),  text(source.value(7))};
        if (!insert.exec(row, &error))
            break;
    }
    // A read that stops half way (a lost server, a damaged page) must not
    // leave a menu with part of its items.
    if (error.isEmpty() && source.lastError().isValid())
        error = source.lastError().text();
    if (error.isEmpty() && !create_indexes(&error))
        error = QStringLiteral("индексы: ") + error;
    if (error.isEmpty() && search_index_
        && !sql::exec(menu, QStringLiteral("INSERT INTO local_items_search(local_items_search) VALUES('rebuild')"), {}, &error))
        error = QStringLiteral("индекс поиска: ") + error;
    if (!error.isEmpty()) {
        sql::exec(menu, QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("Ошибка переноса записей виртуальной таблицы \n\r") + error);
    }
    if (!sql::exec(menu, QStringLiteral("COMMIT"), {}, &error))
        return fail(error);

    marks_ = read_marks();
    items_hash_ = base.hash_sum(QStringLiteral("s_items"), main);
    built_time_price_id_ = time_price;
    ++builds_;
    return true;
}

bool MenuCache::RefreshFillMemory()
{
    const QHash<QString, QString> marks = read_marks();
    bool changed = marks != marks_;
    if (!changed && marks.value(QStringLiteral("s_items")) == marks_.value(QStringLiteral("s_items")))
        changed = ctx_.base().hash_sum(QStringLiteral("s_items"), ctx_.base().dbConnect()) != items_hash_;
    if (!changed)
        return true;
    if (!FillMemoryMenu()) {
        ctx_.diag(QStringLiteral("Ошибка обновления локального меню: ") + QStringLiteral("не удалось перестроить меню"));
        return false;
    }
    return true;
}
