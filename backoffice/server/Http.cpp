/*
 * Builds the endpoint answers. text keeps the defaults of status 200 and plain text; json sets the
 * JSON type; redirect answers 302 with a Location header and a link body; error is a text answer
 * with the given status.
 */
#include "Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

Answer Answer::text(const QString& text)
{
    Answer a;
    a.body = text.toUtf8();
    return a;
}

Answer Answer::json(const QJsonValue& value)
{
    Answer a;
    a.content_type = "application/json; charset=utf-8";
    // An array is written as an array and any other value as an object; a value that is no object,
    // such as a number, becomes "{}".
    a.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return a;
}

Answer Answer::redirect(const QString& location)
{
    Answer a;
    a.status = 302;
    a.content_type = "text/html; charset=utf-8";
    a.headers.append({"Location", location.toUtf8()});
    a.body = "<html><body><a href=\"" + location.toUtf8() + "\">login</a></body></html>";
    return a;
}

Answer Answer::error(int status, const QString& text)
{
    Answer a = Answer::text(text);
    a.status = status;
    return a;
}
