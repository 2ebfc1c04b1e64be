#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <string_view>

// The fields of a form body or a query string, in the order they were sent.
// Order matters: the workstation's structured uploads are numbered fields,
// and the request log must show exactly what arrived.
using FormFields = QList<QPair<QString, QString>>;

// "a=1&b=x+y%3B" -> {("a","1"), ("b","x y;")}; bytes are read as UTF-8.
FormFields parse_form_fields(std::string_view encoded);

// Percent-decoding with "+" read as a space (form encoding).
QString url_decode(std::string_view text);

// The value of the first field called `name`; `fallback` when there is none.
QString field_value(const FormFields& fields, const QString& name, const QString& fallback = {});
bool has_field(const FormFields& fields, const QString& name);
