/*
 * Decodes form-encoded text into ordered name/value pairs: parse_form_fields splits on "&" and the
 * first "=", and url_decode decodes each part. The lookups scan in order, so the first field of a
 * name wins.
 */
#include "FormFields.h"

#include <QByteArray>

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString url_decode(std::string_view text)
{
    // Decoded bytes are collected and turned into text once at the end, so a character escaped as
    // several "%" bytes joins up correctly.
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) {
                bytes.append(c); // a stray "%" stays as it came
                continue;
            }
            bytes.append(char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

FormFields parse_form_fields(std::string_view encoded)
{
    FormFields fields;
    size_t start = 0;
    // Using <= lets the last piece after a final "&" be visited. Empty pieces, as in "a=1&&b=2",
    // are skipped; a piece without "=" gets an empty value, and only the first "=" splits, so
    // "a=b=c" -> ("a","b=c").
    while (start <= encoded.size()) {
        size_t end = encoded.find('&', start);
        if (end == std::string_view::npos)
            end = encoded.size();
        const std::string_view pair = encoded.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                fields.append({url_decode(pair), QString()});
            else
                fields.append({url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1))});
        }
        start = end + 1;
    }
    return fields;
}

QString field_value(const FormFields& fields, const QString& name, const QString& fallback)
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return fallback;
}

bool has_field(const FormFields& fields, const QString& name)
{
    for (const auto& field : fields)
        if (field.first == name)
            return true;
    return false;
}
