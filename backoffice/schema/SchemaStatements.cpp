/*
 * Reads versioned schema statement files and turns a neutral statement into the SQLite or
 * MySQL/MariaDB dialect. load_schema_statements checks each non-comment line as
 * "version;statement" with strictly rising versions and gives back an empty list at the first bad
 * line; schema_to_dialect is then applied to each statement. schema_dir returns the folder fixed
 * at build time, empty when ZERIMO_SCHEMA_DIR is not defined.
 */
#include "SchemaStatements.h"

#include <QFile>
#include <QTextStream>

#ifndef ZERIMO_SCHEMA_DIR
#define ZERIMO_SCHEMA_DIR ""
#endif

QString schema_dir() { return QStringLiteral(ZERIMO_SCHEMA_DIR); }

QList<SchemaStatement> load_schema_statements(const QString& file, QString* error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read ") + file;
        return {};
    }
    QList<SchemaStatement> statements;
    QTextStream stream(&in);
    int line_number = 0;
    int last_version = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        ++line_number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype sep = line.indexOf(QLatin1Char(';'));
        bool ok = false;
        // A missing ";" gives sep -1 and a leading one gives 0; both leave ok false and fail the
        // line. For example "12; CREATE TABLE t (id {PK})" gives version 12 and the statement
        // after the separator, trimmed.
        const int version = sep > 0 ? line.left(sep).toInt(&ok) : 0;
        const QString statement = line.mid(sep + 1).trimmed();
        // Rising means strictly larger: after version 12, a line with 12 or 5 is an error, and so
        // is a second ";" inside the statement.
        if (!ok || statement.isEmpty() || statement.contains(QLatin1Char(';')) || version <= last_version) {
            *error = QStringLiteral("%1:%2: expected \"version;statement\" with a rising version").arg(file).arg(line_number);
            return {};
        }
        last_version = version;
        statements.append({version, statement});
    }
    return statements;
}

QString schema_to_dialect(const QString& neutral, const QString& base_type)
{
    // Only "mysql" and "mariaDB" in exactly this case select MySQL; any other type, an empty one
    // included, gets the SQLite forms.
    const bool mysql = base_type == QLatin1String("mysql") || base_type == QLatin1String("mariaDB");
    QString out = neutral;
    if (mysql) {
        out.replace(QLatin1String("{PK}"), QLatin1String("int NOT NULL AUTO_INCREMENT PRIMARY KEY"));
        out.replace(QLatin1String("{MONEY}"), QLatin1String("DOUBLE"));
        out.replace(QLatin1String("{DATETIME}"), QLatin1String("DATETIME"));
        out.replace(QLatin1String("{TEXT}"), QLatin1String("LONGTEXT"));
    } else {
        out.replace(QLatin1String("{PK}"), QLatin1String("integer PRIMARY KEY AUTOINCREMENT NOT NULL"));
        out.replace(QLatin1String("{MONEY}"), QLatin1String("REAL"));
        out.replace(QLatin1String("{DATETIME}"), QLatin1String("TEXT"));
        out.replace(QLatin1String("{TEXT}"), QLatin1String("TEXT"));
        // SQLite quotes names with double quotes, so back quotes are swapped; the MySQL branch
        // keeps them.
        out.replace(QLatin1Char('`'), QLatin1Char('"'));
    }
    return out;
}
