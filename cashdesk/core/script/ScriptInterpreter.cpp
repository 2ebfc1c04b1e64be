/*
 * Runs a compiled script tree by walking it. exec handles statements and returns a Flow that
 * carries break, continue and exit up to the loop or routine that consumes them. eval computes
 * Values, checking their kinds strictly and raising RuntimeError on a mismatch. Every statement,
 * loop turn and routine call goes through tick, which counts steps and checks the clock every 1024
 * steps. Depth bounds how deeply exec and eval nest. Globals live in globals_, routine variables
 * live in pooled Frames indexed by call depth, and frames_ points at the running frames, so Local
 * slots resolve against the top one.
 */
#include "ScriptInterpreter.h"

#include "ScriptParser.h"
#include "texts.h"

#include <QTimeZone>
#include <cmath>
#include <limits>

namespace script {

// These names appear in mismatch and conversion messages.
QString Value::kind_name(Kind kind)
{
    switch (kind) {
    case Nil: return QStringLiteral("nil");
    case Bool: return QStringLiteral("Boolean");
    case Int: return QStringLiteral("Integer");
    case Float: return QStringLiteral("Double");
    case Str: return QStringLiteral("String");
    case Obj: return QStringLiteral("Object");
    }
    return {};
}

// This is the default setter, so a class that keeps it refuses every property assignment.
void Object::set(Interpreter&, const QString& name, const Values&, const Value&)
{
    throw RuntimeError(QStringLiteral("Свойство только для чтения: %1.%2").arg(class_name(), name));
}

void Object::no_member(const QString& name) const
{
    throw RuntimeError(QStringLiteral("У %1 нет члена %2").arg(class_name(), name));
}

namespace {

[[noreturn]] void mismatch(const Value& a, const Value& b)
{
    throw RuntimeError(QStringLiteral("Несовместимые типы: %1 и %2").arg(a.kind_name(), b.kind_name()));
}

QString type_name(VarType t)
{
    switch (t) {
    case VarType::Int: return QStringLiteral("Integer");
    case VarType::Float: return QStringLiteral("Double");
    case VarType::Str: return QStringLiteral("String");
    case VarType::Bool: return QStringLiteral("Boolean");
    case VarType::Obj: return QStringLiteral("Object");
    case VarType::Variant: return QStringLiteral("Variant");
    }
    return {};
}

// Gives the starting value of a non-parameter slot. Typed slots get their zero value; Variant and
// Obj slots start as nil.
Value initial(VarType type)
{
    switch (type) {
    case VarType::Int: return Value::integer(0);
    case VarType::Float: return Value::real(0);
    case VarType::Str: return Value::text(QString());
    case VarType::Bool: return Value::boolean(false);
    default: return Value();
    }
}

qint64 checked_int(double d)
{
    // The bounds stay just inside ±2^63 (about 9.22e18), so the cast to qint64 cannot overflow.
    // NaN and infinities are refused as well.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        throw RuntimeError(QStringLiteral("Число вне допустимого диапазона"));
    return qint64(d);
}

// Days since 30.12.1899, the date-time number of Pascal scripts.
double date_time_number(const QDateTime& moment)
{
    // The epoch is taken in the moment's own time zone, so local days are counted: noon on
    // 31.12.1899 gives 1.5.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), moment.timeZone());
    return double(epoch.msecsTo(moment)) / 86'400'000.0;
}

} // namespace

// Counts how deeply exec and eval nest. The constructor adds a level and throws LimitError past
// eval_depth; the destructor gives the level back on return and during unwinding.
struct Interpreter::Depth
{
    explicit Depth(Interpreter& in) : in_(in)
    {
        if (++in_.depth_ > in_.limits_.eval_depth)
            throw LimitError(QStringLiteral("Слишком глубокая вложенность при выполнении скрипта"));
    }
    ~Depth() { --in_.depth_; }
    Interpreter& in_;
};

// globals_ starts from the program's initial values, with one value per global slot.
Interpreter::Interpreter(const Program& program, Limits limits, std::function<QDateTime()> now)
    : program_(program), limits_(limits), now_(std::move(now)), globals_(program.global_init)
{
}

void Interpreter::set_global(const QString& name, const Value& value)
{
    // Names are compared exactly as they are given. A name that is no global changes nothing, and
    // global returns nil for it.
    for (std::size_t i = 0; i < program_.globals.size(); ++i)
        if (program_.globals[i].name == name)
            globals_[i] = value;
}

Value Interpreter::global(const QString& name) const
{
    for (std::size_t i = 0; i < program_.globals.size(); ++i)
        if (program_.globals[i].name == name)
            return globals_[i];
    return {};
}

void Interpreter::run()
{
    timer_.start();
    try {
        exec_list(program_.body);
    } catch (const RuntimeError& e) {
        // at_ holds the position of the last statement exec entered and is restored after each
        // call, so the message points at the statement where the error rose.
        throw RuntimeError(e.message() + QStringLiteral(" at ") + QString::number(at_.line) + QLatin1Char(':')
                           + QString::number(at_.column));
    }
}

QString Interpreter::checked(QString text)
{
    // A text longer than max_string is refused. A shorter text costs one extra step per 4096
    // characters: 10000 characters add 2 steps before tick's own one.
    if (text.size() > limits_.max_string)
        throw LimitError(QStringLiteral("Строка длиннее %1 символов").arg(limits_.max_string));
    charge(text.size() / 4096);
    return text;
}

void Interpreter::charge(qint64 steps)
{
    steps_ += steps;
    tick();
}

void Interpreter::tick()
{
    if (++steps_ > limits_.steps)
        throw LimitError(QStringLiteral("Скрипт превысил лимит в %1 шагов").arg(limits_.steps));
    // The clock is read only when the step count is a multiple of 1024, which keeps timer calls
    // rare.
    if ((steps_ & 1023) == 0 && timer_.elapsed() > limits_.time_ms)
        throw LimitError(QStringLiteral("Скрипт выполнялся дольше %1 мс").arg(limits_.time_ms));
}

// These accessors convert nothing. to_float accepts both Integer and Double; each of the others
// accepts only its own kind.
QString Interpreter::to_text(const Value& v)
{
    if (v.kind() != Value::Str)
        throw RuntimeError(QStringLiteral("Ожидалась строка, получено ") + v.kind_name());
    return v.as_text();
}

qint64 Interpreter::to_int(const Value& v)
{
    if (v.kind() != Value::Int)
        throw RuntimeError(QStringLiteral("Ожидалось целое число, получено ") + v.kind_name());
    return v.as_int();
}

double Interpreter::to_float(const Value& v)
{
    if (!v.is_number())
        throw RuntimeError(QStringLiteral("Ожидалось число, получено ") + v.kind_name());
    return v.as_float();
}

bool Interpreter::to_bool(const Value& v)
{
    if (v.kind() != Value::Bool)
        throw RuntimeError(QStringLiteral("Ожидалось логическое значение, получено ") + v.kind_name());
    return v.as_bool();
}

// --- statements --------------------------------------------------------------------

Interpreter::Flow Interpreter::exec_list(const StmtList& list)
{
    // The first non-Normal flow stops the list and goes up to the enclosing loop, routine or run.
    for (const auto& s : list) {
        const Flow flow = exec(*s);
        if (flow != Flow::Normal)
            return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const Stmt& s)
{
    // Depth and tick come first, so every statement costs a step, even an empty one.
    Depth depth(*this);
    tick();
    at_ = s.at;
    switch (s.kind) {
    case Stmt::Empty:
        return Flow::Normal;
    case Stmt::Assign:
        assign(*s.target, eval(*s.value));
        return Flow::Normal;
    case Stmt::Call:
        eval(*s.value);
        return Flow::Normal;
    case Stmt::Block:
        return exec_list(s.body);
    case Stmt::If:
        // An If condition must be Boolean; any other kind raises an error.
        if (to_bool(eval(*s.cond)))
            return exec(*s.then_body);
        return s.else_body ? exec(*s.else_body) : Flow::Normal;
    case Stmt::Case:
        return exec_case(s);
    case Stmt::For:
        return exec_for(s);
    case Stmt::While:
        // A Continue from the body simply ends this turn. Break ends the loop with Normal, and
        // Exit is passed on.
        while (to_bool(eval(*s.cond))) {
            tick();
            const Flow flow = exec(*s.then_body);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Exit)
                return flow;
        }
        return Flow::Normal;
    case Stmt::Repeat:
        // The body runs before the condition, and the loop ends when the condition turns true. A
        // Continue goes straight to the condition.
        for (;;) {
            tick();
            const Flow flow = exec_list(s.body);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Exit)
                return flow;
            if (to_bool(eval(*s.cond)))
                break;
        }
        return Flow::Normal;
    case Stmt::Break:
        return Flow::Break;
    case Stmt::Continue:
        return Flow::Continue;
    case Stmt::Exit:
        return Flow::Exit;
    // A throw from inside routine calls leaves their frames pushed and calls_ raised. Restoring
    // the saved sizes before the handler keeps Local lookups on this routine's frame. The message
    // is kept for ExceptionMessage.
    case Stmt::TryExcept: {
        const std::size_t frames = frames_.size();
        const int calls = calls_;
        try {
            return exec_list(s.body);
        } catch (const RuntimeError& e) {
            frames_.resize(frames);
            calls_ = calls;
            exception_message_ = e.message();
        }
        return exec_list(s.handler);
    }
    // The handler runs both on normal end and on error, and after an error the exception is thrown
    // again. A non-Normal flow from the handler wins over the body's: an Exit in the finally part
    // replaces a Break of the body.
    case Stmt::TryFinally: {
        const std::size_t frames = frames_.size();
        const int calls = calls_;
        Flow flow;
        try {
            flow = exec_list(s.body);
        } catch (const RuntimeError&) {
            frames_.resize(frames);
            calls_ = calls;
            exec_list(s.handler);
            throw;
        }
        const Flow after = exec_list(s.handler);
        return after != Flow::Normal ? after : flow;
    }
    }
    return Flow::Normal;
}

// Both bounds are evaluated once, after the loop variable is resolved. "1 to 3" runs three times
// and "3 to 1" runs none. The loop stops by testing i == to after the body, not by stepping past
// to, so a loop up to the highest qint64 never overflows the counter.
Interpreter::Flow Interpreter::exec_for(const Stmt& s)
{
    VarType type;
    Value* var = variable(*s.target, &type);
    const qint64 from = to_int(eval(*s.value));
    const qint64 to = to_int(eval(*s.limit));
    if (s.downto ? from < to : from > to)
        return Flow::Normal;
    for (qint64 i = from;; s.downto ? --i : ++i) {
        tick();
        store(var, type, Value::integer(i));
        const Flow flow = exec(*s.then_body);
        if (flow == Flow::Break)
            break;
        if (flow == Flow::Exit)
            return flow;
        if (i == to)
            break;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec_case(const Stmt& s)
{
    const Value selector = eval(*s.cond);
    for (const CaseBranch& branch : s.branches) {
        for (const auto& [low, high] : branch.labels) {
            const Value a = eval(*low);
            // Labels are evaluated each time, in order, and the first matching label wins. A range
            // matches from low to high inclusive. A selector whose kind fits no comparison raises
            // a mismatch.
            const bool hit = high ? compare(selector, a) >= 0 && compare(selector, eval(*high)) <= 0 : equal(selector, a);
            if (hit)
                return exec(*branch.body);
        }
    }
    return s.has_else ? exec_list(s.handler) : Flow::Normal;
}

// --- variables ------------------------------------------------------------------------

Value* Interpreter::variable(const Expr& e, VarType* type)
{
    // A Global slot indexes globals_. Any other kind is taken as a Local slot of the top frame,
    // and for a var parameter that frame's pointer leads to the caller's variable.
    if (e.kind == Expr::Global) {
        *type = program_.globals[std::size_t(e.slot)].type;
        return &globals_[std::size_t(e.slot)];
    }
    Frame& f = *frames_.back();
    *type = f.routine->vars[std::size_t(e.slot)].type;
    return f.vars[std::size_t(e.slot)];
}

void Interpreter::store(Value* slot, VarType type, Value value)
{
    // Each declared type takes only its own kind, with these exceptions: Double also takes an
    // Integer, which is converted (3 is stored as 3.0); Obj also takes nil; Variant takes
    // anything.
    const Value::Kind k = value.kind();
    bool ok = true;
    switch (type) {
    case VarType::Variant:
        break;
    case VarType::Int:
        ok = k == Value::Int;
        break;
    case VarType::Float:
        ok = value.is_number();
        if (k == Value::Int)
            value = Value::real(double(value.as_int()));
        break;
    case VarType::Str:
        ok = k == Value::Str;
        break;
    case VarType::Bool:
        ok = k == Value::Bool;
        break;
    case VarType::Obj:
        ok = k == Value::Obj || k == Value::Nil;
        break;
    }
    if (!ok)
        throw RuntimeError(QStringLiteral("Несовместимые типы: %1 и %2").arg(type_name(type), value.kind_name()));
    *slot = std::move(value);
}

void Interpreter::assign(const Expr& target, Value value)
{
    // A plain variable goes through store. For a member or index target, the owner and the
    // arguments are evaluated after the value, and the object's set is called with "[]" as the
    // name for indexing.
    if (target.kind == Expr::Global || target.kind == Expr::Local) {
        VarType type;
        Value* slot = variable(target, &type);
        store(slot, type, std::move(value));
        return;
    }
    const bool indexed = target.kind == Expr::Index;
    const Value owner = eval(*target.a);
    if (owner.kind() != Value::Obj)
        throw RuntimeError(owner.is_nil() ? QStringLiteral("Обращение к nil") : QStringLiteral("Этому нельзя присвоить значение"));
    const Values args = evaluate(target.args);
    owner.as_object()->set(*this, indexed ? QStringLiteral("[]") : target.name, args, value);
}

Values Interpreter::evaluate(const std::vector<std::unique_ptr<Expr>>& args)
{
    Values out;
    for (const auto& a : args)
        out.push_back(eval(*a));
    return out;
}

// --- expressions --------------------------------------------------------------------------

Value Interpreter::eval(const Expr& e)
{
    Depth depth(*this);
    switch (e.kind) {
    case Expr::Literal:
        return e.value;
    case Expr::Global:
        return globals_[std::size_t(e.slot)];
    case Expr::Local:
        // A Local is read through the frame's pointer, so a var parameter reads the caller's
        // variable.
        return *frames_.back()->vars[std::size_t(e.slot)];
    case Expr::ClassRef:
        // Class references work only when the class_object hook has been set.
        if (!class_object)
            throw RuntimeError(QStringLiteral("Класс недоступен: ") + e.name);
        return class_object(e.name);
    case Expr::Unary:
        return unary(e);
    case Expr::Binary:
        return binary(e);
    case Expr::Builtin:
        return builtin(e);
    case Expr::CallRoutine:
        return call(e);
    case Expr::Member:
        return member(e);
    case Expr::Index:
        return index(e);
    }
    return {};
}

Value Interpreter::unary(const Expr& e)
{
    const Value v = eval(*e.a);
    switch (e.op) {
    case Expr::Neg:
        // The lowest qint64 has no positive counterpart, so negating it is refused.
        if (v.kind() == Value::Int) {
            if (v.as_int() == std::numeric_limits<qint64>::min())
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(-v.as_int());
        }
        return Value::real(-to_float(v));
    case Expr::Plus:
        // Unary plus only checks that the value is a number and returns it unchanged.
        to_float(v);
        return v;
    case Expr::Not:
        // On an Integer, not is a bitwise complement, so not 0 is -1.
        if (v.kind() == Value::Int)
            return Value::integer(~v.as_int());
        return Value::boolean(!to_bool(v));
    default:
        return {};
    }
}

bool Interpreter::equal(const Value& a, const Value& b)
{
    // Numbers compare across kinds as doubles, so 1 = 1.0 is true. nil equals only nil and is
    // unequal to anything else without an error. Other kinds must match or a mismatch is raised.
    if (a.is_number() && b.is_number()) {
        if (a.kind() == Value::Int && b.kind() == Value::Int)
            return a.as_int() == b.as_int();
        return a.as_float() == b.as_float();
    }
    if (a.is_nil() || b.is_nil())
        return a.kind() == b.kind();
    if (a.kind() != b.kind())
        mismatch(a, b);
    switch (a.kind()) {
    case Value::Bool: return a.as_bool() == b.as_bool();
    case Value::Str: return a.as_text() == b.as_text();
    case Value::Obj: return a.as_object() == b.as_object();
    default: return false;
    }
}

int Interpreter::compare(const Value& a, const Value& b)
{
    // Strings use QString::compare, which is case-sensitive. False sorts below True. Any other
    // pair of kinds raises a mismatch.
    if (a.is_number() && b.is_number()) {
        if (a.kind() == Value::Int && b.kind() == Value::Int)
            return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
        const double x = a.as_float(), y = b.as_float();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.kind() == Value::Str && b.kind() == Value::Str)
        return a.as_text().compare(b.as_text());
    if (a.kind() == Value::Bool && b.kind() == Value::Bool)
        return int(a.as_bool()) - int(b.as_bool());
    mismatch(a, b);
}

Value Interpreter::binary(const Expr& e)
{
    // and / or look at the right side only when they must.
    if (e.op == Expr::And || e.op == Expr::Or) {
        const Value a = eval(*e.a);
        if (a.kind() == Value::Bool) {
            if (e.op == Expr::And ? !a.as_bool() : a.as_bool())
                return a;
            // When the left side does not decide, the right side gives the result and must be
            // Boolean.
            return Value::boolean(to_bool(eval(*e.b)));
        }
        // An Integer on the left makes the operator bitwise, so both sides are evaluated: 6 and 3
        // gives 2, and 6 or 3 gives 7.
        const qint64 x = to_int(a), y = to_int(eval(*e.b));
        return Value::integer(e.op == Expr::And ? (x & y) : (x | y));
    }
    const Value a = eval(*e.a);
    const Value b = eval(*e.b);
    const bool ints = a.kind() == Value::Int && b.kind() == Value::Int;
    qint64 r = 0;
    switch (e.op) {
    case Expr::Add:
        if (a.kind() == Value::Str && b.kind() == Value::Str) {
            // The length is checked before concatenating, so an oversized result is never built.
            if (a.as_text().size() + b.as_text().size() > limits_.max_string)
                throw LimitError(QStringLiteral("Строка длиннее %1 символов").arg(limits_.max_string));
            return Value::text(checked(a.as_text() + b.as_text()));
        }
        if (ints) {
            // The overflow builtins report wraparound instead of letting it happen.
            if (__builtin_add_overflow(a.as_int(), b.as_int(), &r))
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(r);
        }
        if (!a.is_number() || !b.is_number())
            mismatch(a, b);
        return Value::real(a.as_float() + b.as_float());
    case Expr::Sub:
        if (ints) {
            if (__builtin_sub_overflow(a.as_int(), b.as_int(), &r))
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(r);
        }
        // Sub and Mul with a Double operand go through to_float, which refuses non-numbers.
        return Value::real(to_float(a) - to_float(b));
    case Expr::Mul:
        if (ints) {
            if (__builtin_mul_overflow(a.as_int(), b.as_int(), &r))
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(r);
        }
        return Value::real(to_float(a) * to_float(b));
    case Expr::Divide: {
        // / always gives a Double, even for two Integers: 7 / 2 gives 3.5.
        const double x = to_float(a), y = to_float(b);
        if (y == 0)
            throw RuntimeError(QStringLiteral("Деление на ноль"));
        return Value::real(x / y);
    }
    case Expr::IntDiv:
    case Expr::Mod: {
        const qint64 x = to_int(a), y = to_int(b);
        if (y == 0)
            throw RuntimeError(QStringLiteral("Деление на ноль"));
        if (y == -1) { // the one quotient that overflows: the lowest number div -1
            if (e.op == Expr::Mod)
                return Value::integer(0);
            if (x == std::numeric_limits<qint64>::min())
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(-x);
        }
        // C++ division truncates toward zero, so -7 div 2 gives -3 and -7 mod 2 gives -1.
        return Value::integer(e.op == Expr::IntDiv ? x / y : x % y);
    }
    case Expr::Xor:
        // xor is bitwise on two Integers; otherwise both sides must be Boolean.
        if (ints)
            return Value::integer(a.as_int() ^ b.as_int());
        return Value::boolean(to_bool(a) != to_bool(b));
    case Expr::Eq: return Value::boolean(equal(a, b));
    case Expr::Ne: return Value::boolean(!equal(a, b));
    case Expr::Lt: return Value::boolean(compare(a, b) < 0);
    case Expr::Gt: return Value::boolean(compare(a, b) > 0);
    case Expr::Le: return Value::boolean(compare(a, b) <= 0);
    case Expr::Ge: return Value::boolean(compare(a, b) >= 0);
    default:
        return {};
    }
}

Value Interpreter::call(const Expr& e)
{
    const Routine& r = *e.routine;
    // calls_ counts routine nesting, separately from Depth's nesting of exec and eval.
    if (calls_ >= limits_.call_depth)
        throw LimitError(QStringLiteral("Слишком глубокая рекурсия (более %1 вызовов)").arg(limits_.call_depth));
    tick();
    // Frames are kept per depth and reused: a call allocates nothing once
    // its depth has been reached before. The depth is taken before the
    // arguments are evaluated, so that a call inside an argument gets its own.
    if (std::size_t(calls_) >= pool_.size())
        pool_.push_back(std::make_unique<Frame>());
    Frame& frame = *pool_[std::size_t(calls_)];
    ++calls_;
    frame.routine = &r;
    // Every slot is first reset to nil, so no value survives from the pooled frame's previous
    // call.
    frame.storage.assign(r.vars.size(), Value());
    frame.vars.resize(r.vars.size());
    for (std::size_t i = 0; i < r.vars.size(); ++i) {
        frame.vars[i] = &frame.storage[i];
        const int param = int(i);
        // Parameters come first in vars, so slot i takes argument i. While the arguments are
        // evaluated, frames_ still ends with the caller's frame, so their Local slots resolve in
        // the caller. A var parameter points at the caller's variable; a value parameter is
        // evaluated and type-checked by store.
        if (param < r.param_count) {
            const Expr& arg = *e.args[i];
            if (r.vars[i].by_ref) {
                VarType ignored;
                frame.vars[i] = variable(arg, &ignored);
            } else {
                store(&frame.storage[i], r.vars[i].type, eval(arg));
            }
        } else {
            frame.storage[i] = initial(r.vars[i].type);
        }
    }
    frames_.push_back(&frame);
    const Position caller = at_;
    // The body's flow is dropped, so an Exit ends only this routine. An exception skips the pop,
    // leaving try statements to restore frames_ and calls_.
    exec_list(r.body);
    frames_.pop_back();
    --calls_;
    at_ = caller;
    // The Result is moved out of the pooled storage, which the next call at this depth overwrites.
    return r.is_function ? std::move(frame.storage[std::size_t(r.result_slot)]) : Value();
}

Value Interpreter::member(const Expr& e)
{
    const Value owner = eval(*e.a);
    // Member access needs an object. nil and other kinds get their own messages.
    if (owner.kind() != Value::Obj)
        throw RuntimeError(owner.is_nil() ? QStringLiteral("Обращение к nil: .") + e.name
                                          : QStringLiteral("У %1 нет члена %2").arg(owner.kind_name(), e.name));
    return owner.as_object()->get(*this, e.name, evaluate(e.args));
}

Value Interpreter::index(const Expr& e)
{
    const Value owner = eval(*e.a);
    const Values args = evaluate(e.args);
    // Strings are indexed from 1: 'abc'[3] gives 'c', while [0] and [4] are refused.
    if (owner.kind() == Value::Str) {
        if (args.size() != 1)
            throw RuntimeError(QStringLiteral("У строки один индекс"));
        const qint64 i = to_int(args[0]);
        if (i < 1 || i > owner.as_text().size())
            throw RuntimeError(QStringLiteral("Индекс %1 вне строки").arg(i));
        return Value::text(owner.as_text().mid(qsizetype(i - 1), 1));
    }
    if (owner.kind() != Value::Obj)
        throw RuntimeError(owner.is_nil() ? QStringLiteral("Обращение к nil") : QStringLiteral("Это нельзя индексировать"));
    const std::shared_ptr<Object> object = owner.as_object();
    return object->get(*this, QStringLiteral("[]"), args);
}

// --- built-ins ----------------------------------------------------------------------------

Value Interpreter::builtin(const Expr& e)
{
    // Arguments are evaluated first, then dispatched by the id kept in slot; the name serves only
    // in the message for an unknown id.
    const Values args = evaluate(e.args);
    const int id = e.slot;
    const QString& n = e.name;
    auto arg_text = [&](int i) { return to_text(args[i]); };
    if (id == builtins::inttostr)
        return Value::text(QString::number(to_int(args[0])));
    if (id == builtins::strtoint || id == builtins::strtointdef) {
        bool ok = false;
        // StrToInt trims first, so ' 42 ' gives 42. StrToIntDef returns its second argument for
        // unreadable text instead of throwing.
        const qint64 v = arg_text(0).trimmed().toLongLong(&ok);
        if (ok)
            return Value::integer(v);
        if (id == builtins::strtointdef)
            return Value::integer(to_int(args[1]));
        throw RuntimeError(QStringLiteral("'%1' не является целым числом").arg(arg_text(0)));
    }
    if (id == builtins::strtofloat) {
        bool ok = false;
        const double v = texts::parse_decimal(arg_text(0), &ok);
        // Infinite and NaN results of parsing are refused like unreadable text.
        if (!ok || !std::isfinite(v))
            throw RuntimeError(QStringLiteral("'%1' не является числом").arg(arg_text(0)));
        return Value::real(v);
    }
    if (id == builtins::floattostr)
        return Value::text(texts::general_number(to_float(args[0])));
    if (id == builtins::length) {
        // For an object, Length asks its count property.
        if (args[0].kind() == Value::Obj)
            return args[0].as_object()->get(*this, QStringLiteral("count"), {});
        return Value::integer(arg_text(0).size());
    }
    if (id == builtins::copy) {
        const QString s = arg_text(0);
        qint64 from = to_int(args[1]);
        const qint64 count = to_int(args[2]);
        // Copy counts from 1, treats a start below 1 as 1, and mid clips the count at the text's
        // end: Copy('abcdef', 3, 10) gives 'cdef'.
        if (from < 1)
            from = 1;
        if (count <= 0 || from > s.size())
            return Value::text(QString());
        return Value::text(s.mid(qsizetype(from - 1), qsizetype(std::min<qint64>(count, s.size()))));
    }
    if (id == builtins::pos) {
        const QString sub = arg_text(0);
        // indexOf gives -1 when the text is not found, so Pos returns 0 then. An empty substring
        // also gives 0.
        return Value::integer(sub.isEmpty() ? 0 : arg_text(1).indexOf(sub) + 1);
    }
    if (id == builtins::trim)
        return Value::text(arg_text(0).trimmed());
    // Changing case can lengthen a text, so the result goes through checked.
    if (id == builtins::uppercase)
        return Value::text(checked(arg_text(0).toUpper()));
    if (id == builtins::lowercase)
        return Value::text(checked(arg_text(0).toLower()));
    if (id == builtins::round) // half to even, as Pascal rounds
        return Value::integer(checked_int(std::nearbyint(to_float(args[0]))));
    // Trunc cuts toward zero, so -2.7 gives -2.
    if (id == builtins::trunc)
        return Value::integer(checked_int(std::trunc(to_float(args[0]))));
    if (id == builtins::abs) {
        if (args[0].kind() == Value::Int) {
            if (args[0].as_int() == std::numeric_limits<qint64>::min())
                throw RuntimeError(QStringLiteral("Переполнение целого числа"));
            return Value::integer(std::abs(args[0].as_int()));
        }
        return Value::real(std::fabs(to_float(args[0])));
    }
    if (id == builtins::now)
        return Value::real(date_time_number(now_ ? now_() : QDateTime::currentDateTime()));
    if (id == builtins::exceptionmessage)
        return Value::text(exception_message_);
    if (id == builtins::assigned)
        return Value::boolean(!args[0].is_nil());
    // Both casts return the same object unchanged after checking its class name; nothing is
    // converted.
    if (id == builtins::jsontoarr || id == builtins::jsontoobj) {
        const QString wanted = id == builtins::jsontoarr ? QStringLiteral("TJSONArray") : QStringLiteral("TJSONObject");
        if (args[0].is_nil())
            throw RuntimeError(QStringLiteral("Обращение к nil: %1").arg(wanted));
        if (args[0].kind() != Value::Obj || args[0].as_object()->class_name() != wanted)
            throw RuntimeError(QStringLiteral("Значение не является %1").arg(wanted));
        return args[0];
    }
    throw RuntimeError(QStringLiteral("Неизвестная функция: ") + n);
}

} // namespace script
