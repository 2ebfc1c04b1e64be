#pragma once

#include <QList>
#include <QString>

// The structure of the local database, as the back office delivers it: a
// list of versioned statements written once in a neutral form and turned into
// the dialect of the workstation's engine.
//
// File format: one statement per line as "version;statement" (the statement
// holds no ";"), "#" comment lines and blank lines ignored. Type macros:
// {PK} auto-increment integer key, {MONEY} 8-byte float, {DATETIME} date-time,
// {TEXT} long text. Back-quoted names are quoted for the engine.
struct SchemaStatement
{
    int version = 0;
    QString statement;
};

// Reads a statement file; an error text (and an empty list) when a line is malformed.
QList<SchemaStatement> load_schema_statements(const QString& file, QString* error);

// The neutral statement in the dialect of `base_type` ("sqlite", "mysql", "mariaDB").
QString schema_to_dialect(const QString& neutral, const QString& base_type);

// Where the statement files of this source tree live.
QString schema_dir();
