#pragma once

#include "SchemaStatements.h"

#include <QList>
#include <QString>

// The versioned structure statements and change scripts of the local
// database, read once at start: the server serves them to workstations and
// builds its own reference tables from the same text.
struct SchemaSource
{
    QList<SchemaStatement> structure;
    QList<SchemaStatement> scripts;

    // Reads structure.txt and scripts.txt from `dir`; false with an error text when one is malformed.
    bool load(const QString& dir, QString* error);

    // The newest change script. structure.txt is kept complete (every script's
    // change is added to it too), so a fresh structure already contains them all.
    int contained_script_version() const;
};

// The table a statement creates, alters or indexes; empty when it is none of these.
QString statement_table(const QString& statement);
