#pragma once

#include <QString>
#include <QVariant>

// One record of an upload: a JSON object whose members keep the order they
// were added in and whose values are all JSON strings, written without
// spaces, as the back office reads them. (QJsonObject sorts its keys.)
class JsonRecord
{
public:
    JsonRecord& add(const QString& name, const QString& value);
    // NULL becomes the empty text; numbers are written in general format.
    JsonRecord& add(const QString& name, const QVariant& value);
    QString text() const { return QStringLiteral("{") + members_ + QStringLiteral("}"); }

    static QString quoted(const QString& text);

private:
    QString members_;
};
