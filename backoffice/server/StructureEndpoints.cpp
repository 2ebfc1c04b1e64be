/*
 * Serves the local database's structure statements and change scripts to a workstation, one line
 * per statement as "<version>;<statement>", rendered in the dialect of the engine the workstation
 * reports. Both routes need a session and read the "version" and "base_type" fields. Each route
 * filters the schema's list down to the statements newer than that version. The structure answer
 * then ends with an "x;" line that carries the change-script version the structure already
 * contains.
 */
#include "StructureEndpoints.h"

#include "Http.h"
#include "SchemaSource.h"

#include <QStringList>

namespace {

// A version the workstation did not send as a number counts as "everything".
int requested_version(const Call& call)
{
    bool ok = false;
    const int version = call.field(QStringLiteral("version")).trimmed().toInt(&ok);
    // An empty or non-numeric field, for example "abc", fails toInt and gives -1, so lines_after
    // keeps every statement whose version is above -1.
    return ok ? version : -1;
}

// Here base_type is already a dialect name from dialect_of. Schema order is kept, and the test is
// strictly greater: with version 3, a statement of version 5 becomes "5;" plus its text, and one
// of version 3 is left out.
QStringList lines_after(const QList<SchemaStatement>& statements, int version, const QString& base_type)
{
    QStringList lines;
    for (const SchemaStatement& s : statements)
        if (s.version > version)
            lines << QString::number(s.version) + QLatin1Char(';') + schema_to_dialect(s.statement, base_type);
    return lines;
}

} // namespace

QString dialect_of(const QString& base_type)
{
    // The value is trimmed and lowercased first, so " MariaDB " gets the MySQL dialect.
    const QString type = base_type.trimmed().toLower();
    return type == QLatin1String("mysql") || type == QLatin1String("mariadb") ? QStringLiteral("mysql")
                                                                               : QStringLiteral("sqlite");
}

QString StructureEndpoints::structure_answer(int version, const QString& base_type) const
{
    QStringList lines = lines_after(schema_.structure, version, dialect_of(base_type));
    // The marker line is added even when no statement is newer, so this answer is never empty,
    // unlike scripts_answer.
    lines << QStringLiteral("x;") + QString::number(schema_.contained_script_version());
    return lines.join(QLatin1Char('\n'));
}

QString StructureEndpoints::scripts_answer(int version, const QString& base_type) const
{
    return lines_after(schema_.scripts, version, dialect_of(base_type)).join(QLatin1Char('\n'));
}

void StructureEndpoints::add_to(Router& router)
{
    router.add(QStringLiteral("/front/php_local/actualBaseStruct.php"), Access::Session, [this](const Call& call) {
        return Answer::text(structure_answer(requested_version(call), call.field(QStringLiteral("base_type"))));
    });
    router.add(QStringLiteral("/front/php_local/base_changes.php"), Access::Session, [this](const Call& call) {
        return Answer::text(scripts_answer(requested_version(call), call.field(QStringLiteral("base_type"))));
    });
}
