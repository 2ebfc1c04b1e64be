#pragma once

#include <QString>

class Router;
struct SchemaSource;

// The structure statements and change scripts of the local database, in the
// dialect of the engine the workstation reports.
class StructureEndpoints
{
public:
    explicit StructureEndpoints(const SchemaSource& schema) : schema_(schema) {}
    void add_to(Router& router);

    // Statements newer than `version`, then "x;" + the change-script version
    // the structure already contains.
    QString structure_answer(int version, const QString& base_type) const;
    // Change scripts newer than `version`; empty when there are none.
    QString scripts_answer(int version, const QString& base_type) const;

private:
    const SchemaSource& schema_;
};

// "mysql" and "mariaDB" in any case get the MySQL dialect, anything else SQLite's.
QString dialect_of(const QString& base_type);
