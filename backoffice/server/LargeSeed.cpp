/*
 * Grows the demo data set into a benchmark one in a single transaction. run lays down the demo
 * café, then writes catalogue groups, items, menu rows and clients, all stamped with one shared
 * marker, then a year of closed shifts and receipts as JSON documents. Each insert reuses one
 * prepared statement through exec_prepared. Names come from fixed word tables and every random
 * value from a seeded generator, so only the dates differ between runs.
 */
#include "LargeSeed.h"

#include "DemoSeed.h"
#include "Store.h"
#include "sql_util.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Each table has ten words, and a name takes one word from each by n % 10 and (n / 10) % 10, so
// the pairs repeat every 100 rows.
const char* const kAdjectives[] = {"Свежий", "Домашний", "Острый", "Сладкий", "Классический",
                                   "Фирменный", "Лёгкий", "Большой", "Мини", "Пряный"};
const char* const kNouns[] = {"бургер", "салат", "суп", "пирог", "сок", "коктейль", "рулет", "сэндвич", "десерт", "чай"};
const char* const kFirstNames[] = {"Алексей", "Мария", "Дмитрий", "Айгуль", "Сергей", "Елена", "Нурлан", "Ольга",
                                   "Игорь", "Динара"};
const char* const kLastNames[] = {"Ахметов", "Смирнова", "Ким", "Иванова", "Садыков", "Кузнецова", "Ли", "Попова",
                                  "Жумабаев", "Волкова"};

// Demo items the history sells, with their prices.
const QList<QPair<int, double>> kSoldItems = {{101, 700}, {102, 900}, {103, 1000}, {104, 500}, {201, 800},
                                              {301, 2200}, {302, 1500}, {303, 2500}, {401, 1400}, {402, 900}};

// Binds values by position, so their order must match the placeholders, then runs the statement.
// On failure error gets the driver's text, and the caller stops.
bool exec_prepared(QSqlQuery& q, const QVariantList& values, QString* error)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

// Formats with two decimals, then strips trailing zeros and a bare point: 1400 gives "1400",
// 1500.5 gives "1500.5" and 0 gives "0".
QString money(double value)
{
    return QString::number(value, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

bool LargeSeed::run(QString* error)
{
    // The demo data goes in first, outside the lock taken below; add_history later finds the demo
    // account by its name.
    if (!DemoSeed(store_, accounts_).run(error))
        return false;
    auto guard = store_.lock();
    StoreTransaction transaction(store_.db());
    // One marker serves as both bo_marker and bo_created of every group, item, menu and client row
    // written here; the history documents carry none.
    const QString marker = store_.next_marker();
    if (!add_items(marker, error) || !add_clients(marker, error) || !add_history(error))
        return false;
    // Any size other than kHuge is recorded as "large", judged by item count alone.
    store_.set_meta(QStringLiteral("seed"), size_.items == kHuge.items ? QStringLiteral("huge") : QStringLiteral("large"));
    if (!transaction.commit()) {
        *error = QStringLiteral("the large data set could not be committed");
        return false;
    }
    return true;
}

bool LargeSeed::add_items(const QString& marker, QString* error)
{
    const QSqlDatabase db = store_.db();
    QSqlQuery item(db), menu(db);
    if (!item.prepare(QStringLiteral("INSERT INTO s_items (id, idout, name, parentid, isgroup, price, mainShtrih, "
                                     "measurement, i_printer, i_useInMenu, mark_deleted, dtedit, bo_marker, bo_created) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, 1, 0, '2024-01-01 00:00:00', ?, ?)"))
        || !menu.prepare(QStringLiteral("INSERT INTO t_menu_items (id, menuid, itemid, parentid, isgroup, name, price, "
                                        "printer, bo_marker, bo_created) VALUES (?, 1, ?, ?, ?, ?, ?, 1, ?, ?)"))) {
        *error = item.lastError().text() + menu.lastError().text();
        return false;
    }
    // Menu rows follow the demo's, which are far below this.
    const int first_menu_row = 1000;
    QRandomGenerator random(20240101);
    // Groups come first: group g gets id kFirstItemId + g, no parent, no barcode, and menu row
    // 1000 + g.
    for (int g = 0; g < size_.groups; ++g) {
        const int id = kFirstItemId + g;
        const QString name = QStringLiteral("Каталог %1").arg(g + 1);
        if (!exec_prepared(item, {id, id, name, 0, 1, 0.0, QVariant(), marker, marker}, error)
            || !exec_prepared(menu, {first_menu_row + g, id, 0, 1, name, 0.0, marker, marker}, error))
            return false;
    }
    // Items are split evenly by position. With kLarge, 50000 / 50 gives 1000 per group, so n =
    // 2500 lands in group 2, with id 10001 + 50 + 2500 = 12551 and parent 10003.
    const int per_group = size_.items / size_.groups;
    for (int n = 0; n < size_.items; ++n) {
        const int id = kFirstItemId + size_.groups + n;
        const int group = n / per_group;
        const QString name = QStringLiteral("%1 %2 №%3")
                                 .arg(QString::fromUtf8(kAdjectives[n % 10]), QString::fromUtf8(kNouns[(n / 10) % 10]))
                                 .arg(n + 1);
        // bounded(60) yields 0 to 59, so prices run from 100 to 6000 in steps of 100.
        const double price = 100.0 * (1 + random.bounded(60));
        // The prefix plus the id zero-padded to 11 digits gives a 13-character barcode, for
        // example 2100000012551 for id 12551.
        const QString barcode = QStringLiteral("21%1").arg(id, 11, 10, QLatin1Char('0'));
        // The menu row's parent is its group's menu row (1000 + group), not the group's item id.
        // Item menu rows follow the group rows, at 1000 + groups + n.
        if (!exec_prepared(item, {id, id, name, kFirstItemId + group, 0, price, barcode, marker, marker}, error)
            || !exec_prepared(menu, {first_menu_row + size_.groups + n, id, first_menu_row + group, 0, name, price, marker, marker},
                              error))
            return false;
    }
    return true;
}

bool LargeSeed::add_clients(const QString& marker, QString* error)
{
    const QSqlDatabase db = store_.db();
    QSqlQuery client(db), balance(db);
    if (!client.prepare(QStringLiteral("INSERT INTO s_clients (id, idout, parentid, name, isgroup, shtrih, phone, address, "
                                       "bo_marker, bo_created) VALUES (?, ?, 1, ?, 0, ?, ?, ?, ?, ?)"))
        || !balance.prepare(QStringLiteral("INSERT INTO d_balance_total (id, clientid, deposit, points, bo_marker, bo_created) "
                                           "VALUES (?, ?, ?, 0, ?, ?)"))) {
        *error = client.lastError().text() + balance.lastError().text();
        return false;
    }
    for (int n = 0; n < size_.clients; ++n) {
        const int id = kFirstClientId + n;
        const QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(kLastNames[n % 10]),
                                                         QString::fromUtf8(kFirstNames[(n / 10) % 10]));
        // Barcode and phone are built from the id by zero-padding, so id 1001 gives barcode
        // 3000000001001. The house number cycles from 1 to 200.
        if (!exec_prepared(client, {id, id, name, QStringLiteral("30%1").arg(id, 11, 10, QLatin1Char('0')),
                                    QStringLiteral("+7701%1").arg(id, 7, 10, QLatin1Char('0')),
                                    QStringLiteral("ул. Новая, %1").arg(n % 200 + 1), marker, marker},
                           error))
            return false;
        // Only every tenth client (n = 0, 10, 20, ...) gets a balance row. The deposit cycles with
        // n % 7, so n = 10 gets 1000 * 4 = 4000.
        if (n % 10 == 0 && !exec_prepared(balance, {id, id, 1000.0 * (n % 7 + 1), marker, marker}, error))
            return false;
    }
    return true;
}

bool LargeSeed::add_history(QString* error)
{
    const QSqlDatabase db = store_.db();
    const int account_id =
        sql::scalar(db, QStringLiteral("SELECT id FROM bo_accounts WHERE name = ?"), {QLatin1String(demo::kAccount)}).toInt();
    QSqlQuery doc(db);
    if (!doc.prepare(QStringLiteral("INSERT INTO bo_documents (account_id, wpid, type, local_id, record, idout, created_at, "
                                    "closed_at, number, received_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?, 0, ?)"))) {
        *error = doc.lastError().text();
        return false;
    }
    const auto json = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    QRandomGenerator random(365);
    const QDate today = QDate::currentDate();
    int receipt_id = 0;
    // Days run oldest first, from kDays days ago up to yesterday; today gets no shift.
    for (int day = kDays; day >= 1; --day) {
        const QDate date = today.addDays(-day);
        const QString open = date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00:00");
        const QString close = date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:00:00");
        const QJsonObject shift{{"id", QString::number(day)}, {"employee_id", "1"}, {"dt_open", open},
                                {"dt_closed", close}, {"closed", "1"}, {"idautomated_point", "1"}, {"note", ""},
                                {"id_workplace", "0"}};
        if (!exec_prepared(doc, {account_id, QStringLiteral("d_changes"), QString::number(day), json(shift), QVariant(),
                                 open, close, close},
                           error))
            return false;
        for (int r = 0; r < kReceiptsPerDay; ++r) {
            // receipt_id counts across all days, so a full run writes kDays * kReceiptsPerDay =
            // 14600 receipts, numbered from 1.
            ++receipt_id;
            // Receipts are spaced 20 minutes apart from 10:00, each at a random second within the
            // first ten minutes of its slot, so r = 3 falls between 11:00:00 and 11:09:59.
            const QString at = QDateTime(date, QTime(10, 0).addSecs(r * 1200 + int(random.bounded(600))))
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QJsonArray items;
            double total = 0;
            // A receipt has one to four lines, each a random sold item taken once or twice. Lines
            // of 700 x 2 and 900 x 1 give a total of 2300.
            const int lines = 1 + int(random.bounded(4));
            for (int l = 0; l < lines; ++l) {
                const auto& [item, price] = kSoldItems[int(random.bounded(kSoldItems.size()))];
                const int count = 1 + int(random.bounded(2));
                total += price * count;
                // Line ids are receipt_id * 10 + l, and there are at most four lines, so receipt 7
                // uses ids 70 to 73 and no two receipts collide.
                items.append(QJsonObject{{"id", QString::number(receipt_id * 10 + l)}, {"parent_id", "0"},
                                         {"item_id", QString::number(item)}, {"sum", money(price * count)},
                                         {"count", QString::number(count)}, {"price", money(price)}, {"dt", at},
                                         {"printed", "1"}, {"printer_id", "1"}, {"complex", "0"}, {"note", ""},
                                         {"service_sum", "0"}, {"discount_sum", "0"}, {"measure_id", "0"},
                                         {"coocked", "0"}, {"sale_sum", money(price * count)}});
            }
            // idout restarts at 1 each day. object_id cycles from 1 to 9, and every third receipt
            // (r % 3 == 0) takes payment 2, the rest payment 1.
            const QString idout = QString::number(r + 1);
            const QJsonObject value{{"id", QString::number(receipt_id)}, {"id_out", idout}, {"parent_id", "0"},
                                    {"creation_dt", at}, {"change_id", QString::number(day)}, {"employee_id", "1"},
                                    {"client_id", "0"}, {"object_id", QString::number(r % 9 + 1)},
                                    {"payment_id", QString::number(r % 3 == 0 ? 2 : 1)}, {"service_percent", "0"},
                                    {"service_sum", "0"}, {"discount_percent", "0"}, {"discount_sum", "0"},
                                    {"dt_close", at}, {"guest_count", "1"}, {"note", ""}, {"printed", "1"},
                                    {"closed", "1"}, {"total_sum", money(total)}, {"sum_from_client", money(total)},
                                    {"idautomated_point", "1"}, {"wp_id", "0"}, {"emp_pay", "1"}, {"ofd_number", ""},
                                    {"cash_type", ""}, {"discount_id", "0"}};
            if (!exec_prepared(doc, {account_id, QStringLiteral("d_order"), QString::number(receipt_id),
                                     json(QJsonObject{{"value", value}, {"items", items}}), idout, at, at, at},
                               error))
                return false;
        }
    }
    return true;
}
