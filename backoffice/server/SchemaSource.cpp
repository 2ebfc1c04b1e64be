/*
 * Reads the structure and script statements, and finds the table that a statement creates, alters
 * or indexes.
 */
#include "SchemaSource.h"

#include <QRegularExpression>

// An empty structure counts as failure, while an empty scripts list passes unless its loader
// reported an error.
bool SchemaSource::load(const QString& dir, QString* error)
{
    structure = load_schema_statements(dir + QStringLiteral("/structure.txt"), error);
    if (structure.isEmpty())
        return false;
    QString scripts_error;
    scripts = load_schema_statements(dir + QStringLiteral("/scripts.txt"), &scripts_error);
    if (!scripts_error.isEmpty()) {
        *error = scripts_error;
        return false;
    }
    return true;
}

int SchemaSource::contained_script_version() const
{
    return scripts.isEmpty() ? 0 : scripts.last().version;
}

QString statement_table(const QString& statement)
{
    // Captures the name after CREATE TABLE [IF NOT EXISTS], ALTER TABLE or CREATE [UNIQUE] INDEX …
    // ON, with quotes optional, so "create index ix on `s_items` (id)" gives "s_items".
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:CREATE\\s+TABLE(?:\\s+IF\\s+NOT\\s+EXISTS)?|ALTER\\s+TABLE|"
                       "CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?[`\"]?\\w+[`\"]?\\s+ON)"
                       "\\s+[`\"]?(\\w+)[`\"]?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(statement);
    return match.hasMatch() ? match.captured(1) : QString();
}
