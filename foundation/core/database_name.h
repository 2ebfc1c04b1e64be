#pragma once

#include <QString>

// The MySQL/MariaDB database names a person may type on the connection form.
// The name ends up in "CREATE DATABASE" as an identifier, where it cannot be a
// bound parameter, so only this narrow alphabet is let through.

// Only A-Z, a-z, digits, "-", "." and "_"; not empty, and not beginning with
// "-", ".", a digit or "_".
bool is_allowed_database_name(const QString& name);

// What the connection form puts back after refusing a name.
inline QString database_name_fallback() { return QStringLiteral("Zerimo"); }

// The refusal shown to the person.
inline QString database_name_refusal() { return QStringLiteral("Ошибка!\n\rУкажите допустимое имя базы данных"); }
