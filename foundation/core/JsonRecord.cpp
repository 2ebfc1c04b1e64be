/*
 * Builds one JSON object by hand so that its members keep the order they were added in. quoted()
 * escapes a text as a JSON string. add() appends a name:value pair, with a comma before every pair
 * but the first. The QVariant overload turns each value into text first and then hands it to the
 * text overload.
 */
#include "JsonRecord.h"

#include "texts.h"

QString JsonRecord::quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

JsonRecord& JsonRecord::add(const QString& name, const QString& value)
{
    if (!members_.isEmpty())
        members_ += QLatin1Char(',');
    members_ += quoted(name) + QLatin1Char(':') + quoted(value);
    return *this;
}

JsonRecord& JsonRecord::add(const QString& name, const QVariant& value)
{
    if (value.isNull())
        return add(name, QString());
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return add(name, texts::general_number(value.toDouble()));
    case QMetaType::QDateTime:
        return add(name, value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default:
        return add(name, value.toString());
    }
}
