#pragma once

#include <QList>
#include <array>
#include <QString>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace script {

class Object;

// A value of the script language. Variables are typed when declared, values
// carry their own kind at run time.
class Value
{
public:
    enum Kind { Nil, Bool, Int, Float, Str, Obj };

    Value() = default;
    static Value boolean(bool b) { return Value(Data(b)); }
    static Value integer(qint64 i) { return Value(Data(i)); }
    static Value real(double d) { return Value(Data(d)); }
    static Value text(QString s) { return Value(Data(std::move(s))); }
    static Value object(std::shared_ptr<Object> o) { return o ? Value(Data(std::move(o))) : Value(); }

    Kind kind() const { return Kind(data_.index()); }
    bool is_nil() const { return kind() == Nil; }
    bool is_number() const { return kind() == Int || kind() == Float; }

    bool as_bool() const { return std::get<bool>(data_); }
    qint64 as_int() const { return std::get<qint64>(data_); }
    double as_float() const { return kind() == Int ? double(as_int()) : std::get<double>(data_); }
    const QString& as_text() const { return std::get<QString>(data_); }
    const std::shared_ptr<Object>& as_object() const { return std::get<std::shared_ptr<Object>>(data_); }

    // The kind's name in messages ("Integer", "String", ...).
    static QString kind_name(Kind kind);
    QString kind_name() const { return kind_name(kind()); }

private:
    using Data = std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<Object>>;
    explicit Value(Data d) : data_(std::move(d)) {}
    Data data_;
};

// The arguments of a call: the first few are kept in place, so that the
// usual calls of one or two arguments allocate nothing.
class Values
{
public:
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    const Value& operator[](qsizetype i) const { return i < kInline ? inline_[i] : more_[std::size_t(i - kInline)]; }
    void push_back(Value v)
    {
        if (size_ < kInline)
            inline_[size_] = std::move(v);
        else
            more_.push_back(std::move(v));
        ++size_;
    }

private:
    static constexpr qsizetype kInline = 3;
    std::array<Value, kInline> inline_;
    std::vector<Value> more_;
    qsizetype size_ = 0;
};

// An error of the running script (a division by zero, a bad conversion, a
// missing member): the script's own try ... except can catch it.
struct RuntimeError : std::runtime_error
{
    explicit RuntimeError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The sandbox stops the script: a spent budget, too deep a recursion, too
// long a string, a refused database access. No try of the script catches
// it, and no finally block runs after it.
struct LimitError : std::runtime_error
{
    explicit LimitError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class Interpreter;

// An object the program hands to scripts (a JSON value, a query). Members
// are looked up by their lower-case name when the script runs; `args` are
// those of a call "x.M(a)" or of an indexed property "x.M[a]"; the name "[]"
// is the default indexed property "x[a]".
class Object
{
public:
    virtual ~Object() = default;
    virtual QString class_name() const = 0;
    virtual Value get(Interpreter& in, const QString& name, const Values& args) = 0;
    virtual void set(Interpreter& in, const QString& name, const Values& args, const Value& value);

protected:
    [[noreturn]] void no_member(const QString& name) const;
};

} // namespace script
