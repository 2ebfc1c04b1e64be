#pragma once

#include "ScriptAst.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <functional>

namespace script {

// What one run of a script may spend. None of these can be caught by the
// script: reaching one ends the run.
struct Limits
{
    qint64 steps = 1'000'000;    // statements, loop turns and calls
    int call_depth = 100;        // script routines inside each other
    int eval_depth = 1'500;      // statements and expressions being evaluated inside each other
    int max_string = 1'000'000;  // characters in one string
    int time_ms = 2'000;         // the whole run, a safety net behind the steps
};

// Runs a compiled script: a walk over its tree with the variables of the
// program and of each routine call.
class Interpreter
{
public:
    Interpreter(const Program& program, Limits limits, std::function<QDateTime()> now);

    // The value of a predefined global by its lower-case name.
    void set_global(const QString& name, const Value& value);
    Value global(const QString& name) const;

    // Makes a class object for a name the program registered ("tfdquery").
    std::function<Value(const QString& class_name)> class_object;

    // Runs the main block; throws RuntimeError (not caught by the script,
    // with its position) or LimitError.
    void run();

    // For the program's objects: a string that a script gets, checked
    // against the string limit; work that costs more than one step.
    QString checked(QString text);
    void charge(qint64 steps);
    qint64 steps_used() const { return steps_; }
    // Milliseconds left of the run's time.
    qint64 time_left_ms() const { return limits_.time_ms - timer_.elapsed(); }

    // Conversions used by the built-ins and the program's objects.
    static QString to_text(const Value& v);   // strings only: anything else is an error
    static qint64 to_int(const Value& v);
    static double to_float(const Value& v);
    static bool to_bool(const Value& v);

private:
    enum class Flow { Normal, Break, Continue, Exit };
    struct Frame
    {
        std::vector<Value> storage;
        std::vector<Value*> vars;
        const Routine* routine = nullptr;
    };
    struct Depth;

    void tick();
    Flow exec(const Stmt& s);
    Flow exec_list(const StmtList& list);
    Flow exec_for(const Stmt& s);
    Flow exec_case(const Stmt& s);
    Value eval(const Expr& e);
    Value unary(const Expr& e);
    Value binary(const Expr& e);
    Value builtin(const Expr& e);
    Value call(const Expr& e);
    Value member(const Expr& e);
    Value index(const Expr& e);
    void assign(const Expr& target, Value value);
    Value* variable(const Expr& e, VarType* type);
    void store(Value* slot, VarType type, Value value);
    bool equal(const Value& a, const Value& b);
    int compare(const Value& a, const Value& b);
    Values evaluate(const std::vector<std::unique_ptr<Expr>>& args);

    const Program& program_;
    Limits limits_;
    std::function<QDateTime()> now_;
    std::vector<Value> globals_;
    std::vector<Frame*> frames_;
    std::vector<std::unique_ptr<Frame>> pool_; // one frame per call depth
    qint64 steps_ = 0;
    int calls_ = 0;
    int depth_ = 0;
    Position at_;
    QString exception_message_;
    QElapsedTimer timer_;
};

} // namespace script
