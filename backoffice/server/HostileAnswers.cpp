/*
 * Spoils answer bodies while keeping them answer-shaped. replace_runs rewrites runs of characters
 * that start a word, never inside a word; per_line rewrites each JSON object line member by member
 * and each other line as text. wrong_types and huge_values combine both, unknown_names and
 * sql_names use replace_runs over the whole body, and duplicate_markers and missing_markers use
 * line_count to pick a per-line or a per-element form.
 */
#include "HostileAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <functional>

namespace hostile {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_lower(c) || is_digit(c) || c == '_'; }

// Each run of `starts`/`continues` characters replaced by what `change` makes of it.
QByteArray replace_runs(const QByteArray& text, bool (*starts)(char), bool (*continues)(char),
                        const std::function<QByteArray(const QByteArray&, int)>& change)
{
    QByteArray out;
    out.reserve(text.size());
    int index = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A name starts only where no name or number goes on.
        const bool inside_word = i > 0 && is_name_char(text[i - 1]);
        if (starts(text[i]) && !inside_word) {
            qsizetype end = i + 1;
            while (end < text.size() && continues(text[end]))
                ++end;
            // index counts the runs replaced so far, from 0, so a change can vary by position.
            out += change(text.mid(i, end - i), index++);
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

QList<QByteArray> lines_of(const QByteArray& body) { return body.split('\n'); }

QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += (i > 0 ? "\n" : "") + lines[i];
    return out;
}

// The number of non-empty lines: a one-line answer is treated by its elements.
int line_count(const QList<QByteArray>& lines)
{
    int count = 0;
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty())
            ++count;
    return count;
}

// Each kind becomes a different one: a text becomes an array holding it, a number the text "x"
// plus the number, a bool 2, an array or object -1, and anything else an empty object.
QJsonValue retyped(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QJsonArray{value};
    case QJsonValue::Double:
        return QStringLiteral("x%1").arg(value.toDouble());
    case QJsonValue::Bool:
        return 2;
    case QJsonValue::Array:
    case QJsonValue::Object:
        return -1;
    default:
        return QJsonObject{};
    }
}

// Only texts and numbers grow; every other value is kept.
QJsonValue enlarged(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QString(64 * 1024, QLatin1Char('x'));
    case QJsonValue::Double:
        return 1e300;
    default:
        return value;
    }
}

// A line that is a JSON object, with each member's value changed; other lines as `text` makes them.
QByteArray per_line(const QByteArray& body, const std::function<QJsonValue(const QJsonValue&)>& json,
                    const std::function<QByteArray(const QByteArray&)>& text)
{
    QList<QByteArray> lines = lines_of(body);
    for (QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            QJsonObject o = doc.object();
            for (auto it = o.begin(); it != o.end(); ++it)
                *it = json(*it);
            // The line is written back compact, with the members in QJsonObject's key order, so
            // its spacing and order may differ from what came in.
            line = QJsonDocument(o).toJson(QJsonDocument::Compact);
        } else {
            line = text(line);
        }
    }
    return joined(lines);
}

} // namespace

QByteArray malformed_json(const QByteArray& body)
{
    // Starts with an opening brace and a quote and drops every "}" and "]"; an empty body becomes
    // just those two characters.
    QByteArray out = "{\"";
    for (const char c : body)
        if (c != '}' && c != ']')
            out += c;
    return out;
}

QByteArray wrong_types(const QByteArray& body)
{
    return per_line(body, retyped, [](const QByteArray& line) {
        // Outside JSON lines each digit run becomes "x": "12;7" -> "x;x".
        return replace_runs(line, is_digit, is_digit, [](const QByteArray&, int) { return QByteArray("x"); });
    });
}

QByteArray huge_values(const QByteArray& body)
{
    return per_line(body, enlarged, [](const QByteArray& line) {
        // Outside JSON lines each digit run becomes thirty nines.
        return replace_runs(line, is_digit, is_digit, [](const QByteArray&, int) { return QByteArray(30, '9'); });
    });
}

QByteArray unknown_names(const QByteArray& body)
{
    // A run starts at a lower-case letter and goes on through letters, digits and "_", so "id_2"
    // is one name: "id_2" -> "no_such_id_2".
    return replace_runs(body, is_lower, is_name_char, [](const QByteArray& name, int) { return "no_such_" + name; });
}

QByteArray sql_names(const QByteArray& body)
{
    // Names alternate by index, so a body with at least two names gets both kinds of text.
    return replace_runs(body, is_lower, is_name_char, [](const QByteArray& name, int index) -> QByteArray {
        // Quotes that would close a quoted name, and a second statement.
        if (index % 2 == 0)
            return name + "` = 1 OR \"1\"=\"1' --";
        return name + "; DROP TABLE s_employee; --";
    });
}

QByteArray duplicate_markers(const QByteArray& body)
{
    const QList<QByteArray> lines = lines_of(body);
    // Several lines: the first is kept once, every later non-empty line is doubled and empty lines
    // stay single: "h\na\nb" -> "h\na\na\nb\nb".
    if (line_count(lines) > 1) {
        QList<QByteArray> out{lines.first()};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            out << lines[i];
            if (!lines[i].trimmed().isEmpty())
                out << lines[i];
        }
        return joined(out);
    }
    // "12;" -> "12;12;"; "a;b" -> "a;a;b;b"
    QByteArray out;
    // One line: split on ";". For "12;" the pieces are "12" and "", the first gives "12;12;" and
    // the empty last piece ends the loop; "a;b" gives "a;a;" then "b;b".
    const QList<QByteArray> elements = body.split(';');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const bool last = i == elements.size() - 1;
        if (last && elements[i].isEmpty())
            break;
        out += elements[i] + ';' + elements[i] + (last ? "" : ";");
    }
    return out;
}

QByteArray missing_markers(const QByteArray& body)
{
    // Drops the last ";" field and keeps a trailing separator only when something is left:
    // "1;2;3;" -> "1;2;", "1;2" -> "1", "5;" and "5" -> "".
    const auto without_last = [](QByteArray line) {
        const bool ends_with_separator = line.endsWith(';');
        if (ends_with_separator)
            line.chop(1);
        const qsizetype cut = line.lastIndexOf(';');
        line = cut < 0 ? QByteArray() : line.left(cut);
        return ends_with_separator && !line.isEmpty() ? line + ';' : line;
    };
    QList<QByteArray> lines = lines_of(body);
    if (line_count(lines) > 1) {
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                lines[i] = without_last(lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i]);
        return joined(lines);
    }
    // Trimmed first so a final newline does not hide the last separator.
    return without_last(body.trimmed());
}

} // namespace hostile
