#pragma once

#include "SchemaStatements.h"
#include "sql_util.h"

#include <QSqlQuery>

// The structure the back office delivers, on a bench database.
inline void load_schema(const QSqlDatabase& db, const char* dialect)
{
    QString error;
    for (const SchemaStatement& s : load_schema_statements(schema_dir() + "/structure.txt", &error))
        sql::exec(db, schema_to_dialect(s.statement, dialect));
}

// The catalogue of a large shop: `items` items in groups of 50 ("Товар номер N",
// barcode 46 + N in 11 digits, article "A-N"), all in the menu.
inline void seed_large_menu(const QSqlDatabase& db, int items)
{
    sql::exec(db, "BEGIN");
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO s_items (id, name, search_item_name, price, i_useInMenu, isgroup, parentid, mainShtrih, "
                   "articul, plu, idout, weight, complex, isservice, cook_type, i_printer) "
                   "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 0, 0, 0, 1, 2)");
    for (int i = 1; i <= items; ++i) {
        const QString name = QStringLiteral("Товар номер %1").arg(i);
        insert.addBindValue(i);
        insert.addBindValue(name);
        insert.addBindValue(name.toUpper());
        insert.addBindValue(10.0 + i % 500);
        insert.addBindValue(i % 50 == 0 ? 1 : 0);
        insert.addBindValue(i % 50 == 0 ? 0 : (i / 50) * 50);
        insert.addBindValue(QStringLiteral("46%1").arg(i, 11, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("A-%1").arg(i));
        insert.addBindValue(i);
        insert.addBindValue(i);
        insert.exec();
    }
    sql::exec(db, "COMMIT");
}
