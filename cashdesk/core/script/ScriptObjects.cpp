/*
 * Supplies the script objects for JSON values and read-only database queries; each is an Object
 * whose get and set compare the member name with lower-case spellings. A query keeps its state in
 * a shared QueryState, so the SQL-text and parameter objects it hands out edit the same SQL and
 * values. Its result lives in a shared Cursor, so a field object keeps reading whatever record the
 * query is on. Open needs a connection object set first; it charges the interpreter's steps and
 * passes the run's remaining time to the database select, while ExecSQL always ends the run with a
 * LimitError.
 */
#include "ScriptObjects.h"

#include "ScriptInterpreter.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace script {

namespace {

// Exact comparison, so a member name must already be lower case to match.
bool named(const QString& name, const char* member) { return name == QLatin1String(member); }

// Throws a RuntimeError naming the member and the expected count whenever the count differs.
void want_args(const QString& member, const Values& args, int count)
{
    if (args.size() != count)
        throw RuntimeError(QStringLiteral("%1: ожидалось параметров: %2").arg(member).arg(count));
}

// --- JSON -----------------------------------------------------------------------------

class JsonValue : public Object
{
public:
    // Wraps one JSON value; each member or element read through it comes back as a new wrapper.
    explicit JsonValue(QJsonValue v) : v_(std::move(v)) {}

    // The class name follows the JSON type; an undefined value also reports as TJSONNull.
    QString class_name() const override
    {
        switch (v_.type()) {
        case QJsonValue::Object: return QStringLiteral("TJSONObject");
        case QJsonValue::Array: return QStringLiteral("TJSONArray");
        case QJsonValue::String: return QStringLiteral("TJSONString");
        case QJsonValue::Double: return QStringLiteral("TJSONNumber");
        case QJsonValue::Bool: return QStringLiteral("TJSONBool");
        default: return QStringLiteral("TJSONNull");
        }
    }

    // '[]' means a member lookup on an object and an element index otherwise, so o['a'] and a[0]
    // both work; value gives a plain text form, tostring the JSON form.
    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        if (named(name, "value")) {
            want_args(name, args, 0);
            return Value::text(in.checked(text()));
        }
        // values and getvalue throw on anything but an object; '[]' on an array skips this branch
        // and reaches items below.
        if (named(name, "values") || named(name, "getvalue") || (named(name, "[]") && v_.isObject())) {
            want_args(name, args, 1);
            if (!v_.isObject())
                throw RuntimeError(QStringLiteral("%1 не является объектом JSON").arg(class_name()));
            const QJsonObject o = v_.toObject();
            // to_text accepts only strings, so a numeric key is a runtime error here.
            const auto found = o.constFind(Interpreter::to_text(args[0]));
            return found == o.constEnd() ? Value() : json_value(*found); // a missing member is nil
        }
        if (named(name, "count")) {
            want_args(name, args, 0);
            if (v_.isArray())
                return Value::integer(v_.toArray().size());
            if (v_.isObject())
                return Value::integer(v_.toObject().size());
            throw RuntimeError(QStringLiteral("%1 не является массивом JSON").arg(class_name()));
        }
        if (named(name, "items") || named(name, "[]")) {
            want_args(name, args, 1);
            if (!v_.isArray())
                throw RuntimeError(QStringLiteral("%1 не является массивом JSON").arg(class_name()));
            const QJsonArray a = v_.toArray();
            const qint64 i = Interpreter::to_int(args[0]);
            // The index is checked as qint64 before narrowing to qsizetype, so a huge index gives
            // the range error, not a wrapped position.
            if (i < 0 || i >= a.size())
                throw RuntimeError(QStringLiteral("Индекс %1 вне массива из %2 элементов").arg(i).arg(a.size()));
            return json_value(a.at(qsizetype(i)));
        }
        if (named(name, "tostring") || named(name, "tojson")) {
            want_args(name, args, 0);
            return Value::text(in.checked(json_text()));
        }
        no_member(name);
    }

private:
    // A string comes without quotes, a number in general format, booleans as true or false, null
    // as null; objects and arrays fall back to compact JSON.
    QString text() const
    {
        switch (v_.type()) {
        case QJsonValue::String: return v_.toString();
        case QJsonValue::Double: return texts::general_number(v_.toDouble());
        case QJsonValue::Bool: return v_.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null: return QStringLiteral("null");
        default: return json_text();
        }
    }
    // A string is written inside a one-element array so QJsonDocument quotes and escapes it, then
    // the brackets are cut off: the string a"b becomes "a\"b".
    QString json_text() const
    {
        if (v_.isObject())
            return QString::fromUtf8(QJsonDocument(v_.toObject()).toJson(QJsonDocument::Compact));
        if (v_.isArray())
            return QString::fromUtf8(QJsonDocument(v_.toArray()).toJson(QJsonDocument::Compact));
        if (v_.isString()) {
            const QByteArray wrapped = QJsonDocument(QJsonArray{v_}).toJson(QJsonDocument::Compact);
            return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
        }
        return text();
    }

    QJsonValue v_;
};

// --- database ---------------------------------------------------------------------------

class Connection : public Object
{
public:
    // The database pointer may be null; connected reports whether it is set, and Query.open
    // refuses a connection without one.
    explicit Connection(ReadOnlyDatabase* db) : db(db) {}
    QString class_name() const override { return QStringLiteral("TFDConnection"); }
    Value get(Interpreter&, const QString& name, const Values& args) override
    {
        if (named(name, "connected"))
            return Value::boolean(db != nullptr);
        no_member(name);
    }
    ReadOnlyDatabase* db;
};

// The open result of a query, shared with the fields taken from it.
struct Cursor
{
    QueryRows data;
    int row = 0;
    bool open = false;
    // Closed counts as eof, and an empty result is at eof right after open since row 0 is not
    // below a size of 0.
    bool eof() const { return !open || row >= data.rows.size(); }
};

// Null becomes nil, integer types integers, floating types reals, date-times text through
// db_datetime, and any other type its string form.
Value from_variant(const QVariant& v)
{
    if (v.isNull())
        return Value();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Char:
        return Value::integer(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value::real(v.toDouble());
    case QMetaType::Bool:
        return Value::boolean(v.toBool());
    case QMetaType::QDateTime:
        return Value::text(texts::db_datetime(v.toDateTime()));
    default:
        return Value::text(v.toString());
    }
}

// Booleans are sent as 0 or 1 and nil as a null QVariant; an object cannot be sent and throws.
QVariant to_variant(const Value& v)
{
    switch (v.kind()) {
    case Value::Bool: return QVariant(v.as_bool() ? 1 : 0);
    case Value::Int: return QVariant(v.as_int());
    case Value::Float: return QVariant(v.as_float());
    case Value::Str: return QVariant(v.as_text());
    case Value::Obj: throw RuntimeError(QStringLiteral("Объект нельзя передать в запрос"));
    default: return QVariant();
    }
}

// Reading a value as TField and TParam do: AsString, AsInteger, AsFloat, Value.
Value read_as(Interpreter& in, const QString& name, const Value& v, const QString& owner)
{
    // value returns the stored value unchanged; isnull is true only for nil.
    if (named(name, "value"))
        return v;
    if (named(name, "isnull"))
        return Value::boolean(v.is_nil());
    // Nil gives an empty string and booleans True or False; an object falls out of the switch and
    // reaches the no-member error at the end.
    if (named(name, "asstring")) {
        switch (v.kind()) {
        case Value::Nil: return Value::text(QString());
        case Value::Str: return v;
        case Value::Int: return Value::text(QString::number(v.as_int()));
        case Value::Float: return Value::text(texts::general_number(v.as_float()));
        case Value::Bool: return Value::text(v.as_bool() ? QStringLiteral("True") : QStringLiteral("False"));
        default: break;
        }
    }
    // For asinteger a string first tries plain integer parsing, so values beyond double precision
    // stay exact; otherwise both parse the text as a decimal.
    if (named(name, "asinteger") || named(name, "asfloat")) {
        const bool integer = named(name, "asinteger");
        double d = 0;
        switch (v.kind()) {
        case Value::Nil: return integer ? Value::integer(0) : Value::real(0);
        case Value::Int:
            if (integer)
                return v;
            d = double(v.as_int());
            break;
        case Value::Float: d = v.as_float(); break;
        case Value::Bool: d = v.as_bool() ? 1 : 0; break;
        case Value::Str: {
            bool ok = false;
            if (integer) {
                const qint64 i = v.as_text().trimmed().toLongLong(&ok);
                if (ok)
                    return Value::integer(i);
            }
            d = texts::parse_decimal(v.as_text(), &ok);
            if (!ok)
                throw RuntimeError(QStringLiteral("'%1' не является числом (%2)").arg(v.as_text(), owner));
            break;
        }
        default: break;
        }
        if (!integer)
            return Value::real(d);
        // A real must be whole and below 9.2e18 in magnitude to become an integer: 3.0 gives 3,
        // while 3.5 or 1e19 throws.
        if (d != std::trunc(d) || std::fabs(d) >= 9.2e18)
            throw RuntimeError(QStringLiteral("'%1' не является целым числом (%2)").arg(texts::general_number(d), owner));
        return Value::integer(qint64(d));
    }
    (void)in;
    throw RuntimeError(QStringLiteral("У %1 нет члена %2").arg(owner, name));
}

// Reads its column from the shared cursor's current row on every access, so after next the same
// field object yields the next record's value.
class Field : public Object
{
public:
    Field(std::shared_ptr<Cursor> cursor, int column, QString name) : cursor_(std::move(cursor)), column_(column), name_(std::move(name)) {}
    QString class_name() const override { return QStringLiteral("TField"); }
    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        // Every field member takes no arguments, and all of them throw when the query is closed or
        // past its last row.
        want_args(name, args, 0);
        if (cursor_->eof())
            throw RuntimeError(QStringLiteral("Нет текущей записи для поля ") + name_);
        const Value v = from_variant(cursor_->data.rows.at(cursor_->row).value(column_));
        Value out = read_as(in, name, v, QStringLiteral("поле ") + name_);
        if (out.kind() == Value::Str) // a long text of the database counts as a long string
            return Value::text(in.checked(out.as_text()));
        return out;
    }

private:
    std::shared_ptr<Cursor> cursor_;
    int column_;
    QString name_;
};

// Shared by a query and the objects it hands out; params keeps values by lower-case name across
// SQL changes, while param_names is rebuilt by each set_sql.
struct QueryState
{
    QString sql;
    QStringList param_names; // lower case, in order of first use
    QHash<QString, Value> params;
    Value connection;
    std::shared_ptr<Cursor> cursor = std::make_shared<Cursor>();
    bool freed = false;

    void set_sql(const QString& text)
    {
        sql = text;
        param_names.clear();
        // :name outside quotes; "::" and ":=" are not parameters.
        QChar quote;
        // A quote character opens a run ending at the same character, so names inside quotes are
        // skipped; 'where id = :Id or n = :id' yields the single name id.
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
                quote = c;
                continue;
            }
            if (c == QLatin1Char(':') && i + 1 < text.size() && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('_'))
                && (i == 0 || text[i - 1] != QLatin1Char(':'))) {
                int j = i + 1;
                while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_')))
                    ++j;
                const QString name = text.mid(i + 1, j - i - 1).toLower();
                if (!param_names.contains(name))
                    param_names.push_back(name);
                // The loop resumes right after the name it just read.
                i = j - 1;
            }
        }
    }
};

// Edits the shared query state; every change goes through set_sql so the parameter names follow
// the new text.
class SqlText : public Object
{
public:
    explicit SqlText(std::shared_ptr<QueryState> q) : q_(std::move(q)) {}
    QString class_name() const override { return QStringLiteral("TStrings"); }
    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        if (named(name, "text"))
            return Value::text(q_->sql);
        if (named(name, "add")) {
            want_args(name, args, 1);
            QString text = q_->sql;
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            // checked applies the string limit to the whole joined SQL, not just the added line.
            q_->set_sql(in.checked(text + Interpreter::to_text(args[0])));
            return Value();
        }
        if (named(name, "clear")) {
            q_->set_sql(QString());
            return Value();
        }
        if (named(name, "count"))
            return Value::integer(q_->sql.isEmpty() ? 0 : q_->sql.count(QLatin1Char('\n')) + 1);
        no_member(name);
    }
    void set(Interpreter& in, const QString& name, const Values& args, const Value& value) override
    {
        // Only text with no arguments can be assigned; any other assignment goes to Object::set.
        if (!named(name, "text") || !args.isEmpty())
            return Object::set(in, name, args, value);
        q_->set_sql(in.checked(Interpreter::to_text(value)));
    }

private:
    std::shared_ptr<QueryState> q_;
};

// Names one parameter of the shared state; reading one never set gives nil through params.value,
// so asinteger reads 0 and asstring an empty string.
class Param : public Object
{
public:
    Param(std::shared_ptr<QueryState> q, QString name) : q_(std::move(q)), name_(std::move(name)) {}
    QString class_name() const override { return QStringLiteral("TParam"); }
    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        want_args(name, args, 0);
        return read_as(in, name, q_->params.value(name_), QStringLiteral("параметр ") + name_);
    }
    void set(Interpreter& in, const QString& name, const Values& args, const Value& value) override
    {
        if (!args.isEmpty())
            return Object::set(in, name, args, value);
        // Objects are refused here as well as in to_variant, so a stored parameter is never an
        // object.
        if (value.kind() == Value::Obj)
            throw RuntimeError(QStringLiteral("Объект нельзя передать в запрос"));
        // value stores as given; the as forms convert first, so the stored kind follows the member
        // used.
        if (named(name, "value"))
            q_->params.insert(name_, value);
        else if (named(name, "asstring"))
            q_->params.insert(name_, Value::text(Interpreter::to_text(value)));
        else if (named(name, "asinteger"))
            q_->params.insert(name_, Value::integer(Interpreter::to_int(value)));
        else if (named(name, "asfloat"))
            q_->params.insert(name_, Value::real(Interpreter::to_float(value)));
        else
            Object::set(in, name, args, value);
    }

private:
    std::shared_ptr<QueryState> q_;
    QString name_;
};

class Query : public Object
{
public:
    QString class_name() const override { return QStringLiteral("TFDQuery"); }

    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        // After free every member throws, including a second free.
        if (q_->freed)
            throw RuntimeError(QStringLiteral("Запрос уже освобожден (Free)"));
        Cursor& c = *q_->cursor;
        // Each read of sql makes a new SqlText over the same state, so SQL.Add changes this query.
        if (named(name, "sql"))
            return Value::object(std::make_shared<SqlText>(q_));
        if (named(name, "connection"))
            return q_->connection;
        if (named(name, "parambyname")) {
            want_args(name, args, 1);
            const QString p = Interpreter::to_text(args[0]).toLower();
            // A parameter must appear in the current SQL, so the SQL has to be set before
            // ParamByName.
            if (!q_->param_names.contains(p))
                throw RuntimeError(QStringLiteral("Параметр '%1' не найден").arg(Interpreter::to_text(args[0])));
            return Value::object(std::make_shared<Param>(q_, p));
        }
        if (named(name, "open")) {
            want_args(name, args, 0);
            open(in);
            return Value();
        }
        if (named(name, "execsql"))
            throw LimitError(QStringLiteral("Скриптам запрещено изменять базу (ExecSQL)"));
        if (named(name, "eof"))
            return Value::boolean(c.eof());
        if (named(name, "next")) {
            // next stops at eof, so repeated calls never move row past the row count.
            if (!c.eof())
                ++c.row;
            return Value();
        }
        // first only resets the row; on a closed query eof stays true because open is false.
        if (named(name, "first")) {
            c.row = 0;
            return Value();
        }
        if (named(name, "recordcount"))
            return Value::integer(c.open ? c.data.rows.size() : 0);
        if (named(name, "active"))
            return Value::boolean(c.open);
        if (named(name, "fieldbyname")) {
            want_args(name, args, 1);
            const QString field = Interpreter::to_text(args[0]);
            // The field name is lowered before the column list is searched, and a closed query
            // finds no field.
            const int column = c.data.columns.indexOf(field.toLower());
            if (!c.open || column < 0)
                throw RuntimeError(QStringLiteral("Поле '%1' не найдено").arg(field));
            // The field shares the cursor pointer, so it follows later next, close and open calls.
            return Value::object(std::make_shared<Field>(q_->cursor, column, field));
        }
        if (named(name, "close")) {
            close();
            return Value();
        }
        if (named(name, "free")) {
            // free closes first, dropping the result rows before the query is marked unusable.
            close();
            q_->freed = true;
            return Value();
        }
        no_member(name);
    }

    void set(Interpreter& in, const QString& name, const Values& args, const Value& value) override
    {
        if (q_->freed)
            throw RuntimeError(QStringLiteral("Запрос уже освобожден (Free)"));
        if (named(name, "connection") && args.isEmpty()) {
            // Nil clears the connection; anything else must be an object reporting TFDConnection,
            // which open relies on for its static_cast.
            if (!value.is_nil() && (value.kind() != Value::Obj || value.as_object()->class_name() != QLatin1String("TFDConnection")))
                throw RuntimeError(QStringLiteral("Connection: ожидалось соединение conn"));
            q_->connection = value;
            return;
        }
        if (named(name, "active") && args.isEmpty()) {
            if (Interpreter::to_bool(value))
                open(in);
            else
                close();
            return;
        }
        Object::set(in, name, args, value);
    }

private:
    // Resets the shared cursor's contents rather than replacing the pointer, so fields already
    // handed out see eof and throw.
    void close()
    {
        *q_->cursor = Cursor();
    }

    void open(Interpreter& in)
    {
        // The connection must be set and hold a database before anything is charged or sent.
        if (q_->connection.is_nil())
            throw RuntimeError(QStringLiteral("У запроса не задано соединение (Connection)"));
        auto* conn = static_cast<Connection*>(q_->connection.as_object().get());
        if (!conn->db)
            throw RuntimeError(QStringLiteral("Соединение с базой недоступно"));
        QList<QPair<QString, QVariant>> params;
        // Each name in the SQL is sent in order of first use; one never assigned goes as a null
        // value.
        for (const QString& p : q_->param_names)
            params.append({p, to_variant(q_->params.value(p))});
        in.charge(1000); // a query costs more than a statement
        // Charging first lets the step limit end the run before the query; the time left is then
        // checked and given to select as its budget.
        if (in.time_left_ms() <= 0)
            throw LimitError(QStringLiteral("Время выполнения скрипта истекло"));
        QueryRows rows = conn->db->select(q_->sql, params, in.time_left_ms());
        // Each returned row costs one more step, so a large result counts against the step limit.
        in.charge(rows.rows.size());
        // A field taken before keeps reading this query's current record.
        q_->cursor->data = std::move(rows);
        // Reopening always starts again at the first row.
        q_->cursor->row = 0;
        q_->cursor->open = true;
    }

    std::shared_ptr<QueryState> q_ = std::make_shared<QueryState>();
};

class QueryClass : public Object
{
public:
    QString class_name() const override { return QStringLiteral("TFDQueryClass"); }
    // create ignores an optional single argument, charges 10 steps and returns a query with its
    // own fresh state and no connection.
    Value get(Interpreter& in, const QString& name, const Values& args) override
    {
        if (!named(name, "create"))
            no_member(name);
        // More than one argument makes want_args throw, since the count then differs from 1.
        if (args.size() > 1)
            want_args(name, args, 1);
        in.charge(10);
        return Value::object(std::make_shared<Query>());
    }
};

} // namespace

// Every JSON value a script sees, top-level or nested, is wrapped through here.
Value json_value(const QJsonValue& value) { return Value::object(std::make_shared<JsonValue>(value)); }

// The database pointer may be null; the resulting object then reports connected as false.
Value connection_value(ReadOnlyDatabase* db) { return Value::object(std::make_shared<Connection>(db)); }

// Class object through which scripts create queries with create.
Value query_class_value() { return Value::object(std::make_shared<QueryClass>()); }

} // namespace script
