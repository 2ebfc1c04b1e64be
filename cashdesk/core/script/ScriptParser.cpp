/*
 * Compiles Pascal-like script text into a Program of statement and expression nodes with a
 * single-pass recursive-descent parser. The Parser pulls tokens from a Lexer one at a time into
 * tok_ and rejects unsupported words and pointer symbols as they arrive. Every name is resolved
 * while parsing into a global slot, local slot, literal constant, routine, built-in or class
 * reference, so a name must be declared before its first use. Routines are parsed one after
 * another, with routine_, local_index_ and local_consts_ set for the one being read and cleared
 * after it. Depth bounds nesting and loops_ tracks enclosing loops for break and continue. compile
 * is the entry point, and builtin_id and builtin_info expose the built-in table by index.
 */
#include "ScriptParser.h"

#include "ScriptLexer.h"

#include <QHash>
#include <QSet>
#include <array>
#include <limits>
#include <string_view>

namespace script {

QString CompileError::text() const
{
    return message + QStringLiteral(" at ") + QString::number(at.line) + QLatin1Char(':') + QString::number(at.column);
}

namespace {

// Depth guards in statement, expression and factor count against this limit, so deeply nested
// input stops with a CompileError instead of recursing without bound.
constexpr int kMaxNesting = 200; // statements and expressions inside each other

// Each entry holds a lower-case name and its minimum and maximum argument counts. The array index
// is the built-in id that builtin_id returns and Expr::slot stores, so the order must match the
// builtins:: constants.
constexpr std::array<BuiltinInfo, 21> kBuiltins = {{
    {"inttostr", 1, 1},   {"strtoint", 1, 1},  {"strtofloat", 1, 1}, {"floattostr", 1, 1},
    {"length", 1, 1},     {"copy", 3, 3},      {"pos", 2, 2},        {"trim", 1, 1},
    {"uppercase", 1, 1},  {"lowercase", 1, 1}, {"round", 1, 1},      {"trunc", 1, 1},
    {"now", 0, 0},        {"jsontoarr", 1, 1}, {"jsontoobj", 1, 1},  {"abs", 1, 1},
    {"exceptionmessage", 0, 0}, {"assigned", 1, 1}, {"inc", 1, 2}, {"dec", 1, 2},
    {"strtointdef", 2, 2},
}};
// These checks tie three of the builtins:: constants to table positions at compile time, so
// reordering the table breaks the build for those three.
static_assert(std::string_view(kBuiltins[builtins::inttostr].name) == "inttostr");
static_assert(std::string_view(kBuiltins[builtins::now].name) == "now");
static_assert(std::string_view(kBuiltins[builtins::strtointdef].name) == "strtointdef");

// Words of Pascal that these scripts may not use.
const QSet<QString> kUnsupported = {
    QStringLiteral("with"),   QStringLiteral("goto"),      QStringLiteral("label"),  QStringLiteral("array"),
    QStringLiteral("record"), QStringLiteral("set"),       QStringLiteral("type"),   QStringLiteral("class"),
    QStringLiteral("raise"),  QStringLiteral("in"),        QStringLiteral("uses"),   QStringLiteral("asm"),
    QStringLiteral("object"), QStringLiteral("interface"), QStringLiteral("implementation"),
    QStringLiteral("packed"), QStringLiteral("file"),      QStringLiteral("forward"), QStringLiteral("external"),
    QStringLiteral("inherited"), QStringLiteral("is"),     QStringLiteral("as"),     QStringLiteral("shl"),
    QStringLiteral("shr"),    QStringLiteral("absolute"),  QStringLiteral("threadvar"), QStringLiteral("resourcestring"),
};

// Keys are lower case and are looked up with the lexer's lower-cased token text. Many Pascal type
// names collapse into one VarType: byte, word and int64 all become Int, with no range of their
// own.
const QHash<QString, VarType> kTypes = {
    {QStringLiteral("integer"), VarType::Int},     {QStringLiteral("int64"), VarType::Int},
    {QStringLiteral("longint"), VarType::Int},     {QStringLiteral("cardinal"), VarType::Int},
    {QStringLiteral("byte"), VarType::Int},        {QStringLiteral("word"), VarType::Int},
    {QStringLiteral("smallint"), VarType::Int},    {QStringLiteral("shortint"), VarType::Int},
    {QStringLiteral("double"), VarType::Float},    {QStringLiteral("real"), VarType::Float},
    {QStringLiteral("extended"), VarType::Float},  {QStringLiteral("single"), VarType::Float},
    {QStringLiteral("currency"), VarType::Float},  {QStringLiteral("tdatetime"), VarType::Float},
    {QStringLiteral("string"), VarType::Str},      {QStringLiteral("char"), VarType::Str},
    {QStringLiteral("ansistring"), VarType::Str},  {QStringLiteral("widestring"), VarType::Str},
    {QStringLiteral("unicodestring"), VarType::Str}, {QStringLiteral("boolean"), VarType::Bool},
    {QStringLiteral("variant"), VarType::Variant}, {QStringLiteral("tobject"), VarType::Obj},
    {QStringLiteral("tjsonvalue"), VarType::Obj},  {QStringLiteral("tjsonobject"), VarType::Obj},
    {QStringLiteral("tjsonarray"), VarType::Obj},  {QStringLiteral("tfdquery"), VarType::Obj},
    {QStringLiteral("tfdconnection"), VarType::Obj}, {QStringLiteral("tfield"), VarType::Obj},
    {QStringLiteral("tparam"), VarType::Obj},      {QStringLiteral("tstrings"), VarType::Obj},
};

// Gives the zero value of a declared type. Variant, Obj and any other kind start as the empty
// Value, which is also what nil produces in factor.
Value initial_value(VarType type)
{
    switch (type) {
    case VarType::Int: return Value::integer(0);
    case VarType::Float: return Value::real(0);
    case VarType::Str: return Value::text(QString());
    case VarType::Bool: return Value::boolean(false);
    default: return Value();
    }
}

// --- parser -------------------------------------------------------------------------

class Parser
{
public:
    // Environment globals are declared before any script text is read, so a script variable,
    // constant or routine with the same name fails in check_new_name. env_ is kept by reference,
    // so the Environment must outlive the Parser, which compile ensures. The final shift loads the
    // first token so that tok_ is valid when run starts.
    Parser(const QString& text, const Environment& env) : lexer_(text), env_(env)
    {
        program_ = std::make_unique<Program>();
        for (const Slot& s : env.globals)
            declare_global(s, initial_value(s.type), {});
        shift();
    }

    // Accepts an optional "program Name;" header, then declarations, then the main begin...end.
    // The Program is moved out on return, so each Parser can run only once.
    std::unique_ptr<Program> run()
    {
        if (is_keyword("program")) {
            shift();
            expect_ident();
            expect(";");
        }
        declarations(true);
        expect_keyword("begin");
        program_->body = statements_until({QStringLiteral("end")});
        expect_keyword("end");
        // A final '.' is required only if more text follows end; text that stops right after end
        // is accepted.
        if (tok_.kind != Token::End)
            expect(".");
        return std::move(program_);
    }

private:
    // RAII counter of active nesting: the constructor increments depth_ and throws past
    // kMaxNesting, and the destructor undoes the increment when the parse function returns.
    struct Depth
    {
        explicit Depth(Parser& p) : p_(p)
        {
            // Increments before comparing, so the 201st nested level throws.
            if (++p_.depth_ > kMaxNesting)
                throw CompileError{QStringLiteral("Слишком глубокая вложенность"), p_.tok_.at};
        }
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };

    // --- tokens
    void shift()
    {
        // Unsupported words arrive as identifiers, and because they are rejected here, even a
        // variable named "set" fails. Matching uses the lower-case text, while the message shows
        // spelling as written. The ^ and @ symbols are refused the same way.
        tok_ = lexer_.next();
        if ((tok_.kind == Token::Ident && kUnsupported.contains(tok_.text))
            || (tok_.kind == Token::Symbol && (tok_.text == QLatin1String("^") || tok_.text == QLatin1String("@"))))
            throw CompileError{QStringLiteral("Не поддерживается: ") + tok_.spelling, tok_.at};
    }
    bool is(const char* sym) const { return tok_.kind == Token::Symbol && tok_.text == QLatin1String(sym); }
    bool is_keyword(const char* word) const { return tok_.kind == Token::Keyword && tok_.text == QLatin1String(word); }
    // Marked noreturn so that statement, factor and others can end with a fail call and no return.
    [[noreturn]] void fail(const QString& message) const { throw CompileError{message, tok_.at}; }
    QString shown() const
    {
        // Quotes the token as written, or names the end of the text when input has run out.
        return tok_.kind == Token::End ? QStringLiteral("конец текста") : QLatin1Char('\'') + tok_.spelling + QLatin1Char('\'');
    }
    void expect(const char* sym)
    {
        if (!is(sym))
            fail(QStringLiteral("Ожидалось '%1', найдено %2").arg(QLatin1String(sym), shown()));
        shift();
    }
    void expect_keyword(const char* word)
    {
        if (!is_keyword(word))
            fail(QStringLiteral("Ожидалось '%1', найдено %2").arg(QLatin1String(word), shown()));
        shift();
    }
    // The token is copied before shifting so that callers keep its text and position for
    // declarations and error messages.
    Token expect_ident()
    {
        if (tok_.kind != Token::Ident)
            fail(QStringLiteral("Ожидалось имя, найдено ") + shown());
        Token t = tok_;
        shift();
        return t;
    }

    // --- names
    void declare_global(const Slot& s, Value init, Position at)
    {
        // The slot index is the position in globals, and global_init grows in step, so both
        // vectors share indexes.
        check_new_name(s.name, at, true);
        global_index_.insert(s.name, int(program_->globals.size()));
        program_->globals.push_back(s);
        program_->global_init.push_back(std::move(init));
    }
    // Global names must be unique among globals, global constants and routines. Local names are
    // checked only against the current routine's locals, including local constants marked -1, so a
    // local may shadow a global. Both scopes reject built-in names and environment class names, so
    // "var length: integer;" fails.
    void check_new_name(const QString& name, Position at, bool global)
    {
        const bool taken = global ? (global_index_.contains(name) || consts_.contains(name) || routines_.contains(name))
                                  : local_index_.contains(name);
        if (taken || builtin_id(name) >= 0 || env_.classes.contains(name))
            throw CompileError{QStringLiteral("Имя уже объявлено: ") + name, at};
    }
    // Local slots are positions in routine_->vars: parameters first, then the function result,
    // then declared locals.
    void declare_local(const Slot& s, Position at)
    {
        check_new_name(s.name, at, false);
        local_index_.insert(s.name, int(routine_->vars.size()));
        routine_->vars.push_back(s);
    }

    // Consumes one identifier and returns its VarType; any name missing from kTypes fails.
    VarType type_name()
    {
        if (tok_.kind != Token::Ident)
            fail(QStringLiteral("Ожидался тип, найдено ") + shown());
        const auto found = kTypes.find(tok_.text);
        if (found == kTypes.end())
            fail(QStringLiteral("Неизвестный тип: ") + tok_.spelling);
        shift();
        return *found;
    }

    // --- declarations
    void declarations(bool global)
    {
        // Sections may repeat in any order. Each var or const section continues while the next
        // token is an identifier and ends at a keyword such as begin or procedure.
        for (;;) {
            if (is_keyword("var")) {
                shift();
                do
                    var_group(global);
                while (tok_.kind == Token::Ident);
            } else if (is_keyword("const")) {
                shift();
                do
                    const_item(global);
                while (tok_.kind == Token::Ident);
            } else if (is_keyword("procedure") || is_keyword("function")) {
                // declarations(false) is only called from routine, so a procedure or function
                // inside a routine lands here and is refused.
                if (!global)
                    fail(QStringLiteral("Не поддерживается: вложенные процедуры"));
                routine();
            } else {
                return;
            }
        }
    }

    // In "a, b: integer = 5;", one initializer applies to every listed name. A global initializer
    // must already be a Literal, such as -1 folded by factor, while a local one is refused.
    void var_group(bool global)
    {
        std::vector<Token> names{expect_ident()};
        while (is(",")) {
            shift();
            names.push_back(expect_ident());
        }
        expect(":");
        const VarType type = type_name();
        std::unique_ptr<Expr> init;
        if (is("=")) {
            shift();
            init = expression();
        }
        expect(";");
        for (const Token& n : names) {
            if (global) {
                Value v = initial_value(type);
                // "var x: integer = 2;" stores the literal 2 as the starting value, but "= 1 + 1"
                // parses as a Binary node and fails as not a constant.
                if (init && init->kind == Expr::Literal)
                    v = init->value;
                else if (init)
                    throw CompileError{QStringLiteral("Ожидалась константа"), n.at};
                declare_global({n.text, type, false}, v, n.at);
            } else {
                if (init)
                    throw CompileError{QStringLiteral("Начальное значение локальной переменной не поддерживается"), n.at};
                declare_local({n.text, type, false}, n.at);
            }
        }
    }

    // An optional ": type" is parsed and then discarded. Constants get no slot: primary_name turns
    // each use into a copy of the stored literal.
    void const_item(bool global)
    {
        const Token n = expect_ident();
        if (is(":")) {
            shift();
            type_name();
        }
        expect("=");
        std::unique_ptr<Expr> e = expression();
        if (e->kind != Expr::Literal)
            throw CompileError{QStringLiteral("Ожидалась константа"), n.at};
        expect(";");
        if (global) {
            check_new_name(n.text, n.at, true);
            consts_.insert(n.text, e->value);
        } else {
            check_new_name(n.text, n.at, false);
            local_consts_.insert(n.text, e->value);
            // The -1 marker puts the local constant in the same name table as local variables, so
            // duplicates are caught and primary_name knows to look in local_consts_.
            local_index_.insert(n.text, -1);
        }
    }

    // The name is checked as a global before routine_ is set and the local tables are cleared.
    // Parameter names therefore land in this routine's vars. A "var" parameter is by reference,
    // while a "const" parameter is declared like an ordinary one.
    void routine()
    {
        const bool is_function = is_keyword("function");
        shift();
        const Token n = expect_ident();
        check_new_name(n.text, n.at, true);
        auto r = std::make_unique<Routine>();
        r->name = n.text;
        r->is_function = is_function;
        routine_ = r.get();
        local_index_.clear();
        local_consts_.clear();
        if (is("(")) {
            shift();
            if (!is(")")) {
                for (;;) {
                    bool by_ref = false;
                    if (is_keyword("var")) {
                        by_ref = true;
                        shift();
                    } else if (is_keyword("const")) {
                        shift();
                    }
                    std::vector<Token> names{expect_ident()};
                    while (is(",")) {
                        shift();
                        names.push_back(expect_ident());
                    }
                    expect(":");
                    const VarType type = type_name();
                    for (const Token& p : names)
                        declare_local({p.text, type, by_ref}, p.at);
                    if (!is(";"))
                        break;
                    shift();
                }
            }
            expect(")");
        }
        // param_count is fixed before the result slot is added, so the result is not an argument.
        // For "function F(a, b: integer): integer", a is 0, b is 1, result is 2, and param_count
        // is 2.
        r->param_count = int(r->vars.size());
        if (is_function) {
            expect(":");
            const VarType type = type_name();
            r->result_slot = int(r->vars.size());
            // The result goes in as a normal local named result, so a parameter or local with that
            // name collides with it.
            declare_local({QStringLiteral("result"), type, false}, n.at);
        }
        expect(";");
        Routine* raw = r.get();
        program_->routines.push_back(std::move(r));
        // Routines declared later are not yet in routines_, and forward is refused by
        // kUnsupported, so a body can call only itself or earlier routines. Globals declared after
        // the routine are likewise not visible in it.
        routines_.insert(raw->name, raw); // known inside its own body: recursion
        declarations(false);
        expect_keyword("begin");
        raw->body = statements_until({QStringLiteral("end")});
        expect_keyword("end");
        expect(";");
        // Clearing the local state here keeps the main body and later routines from resolving this
        // routine's locals.
        routine_ = nullptr;
        local_index_.clear();
        local_consts_.clear();
    }

    // --- statements
    StmtList statements_until(const QStringList& enders)
    {
        // Semicolons separate statements and may also come right before an ender. In "a := 1;
        // end", the loop shifts past ';', and the top check returns at end. Two statements with no
        // ';' between them fail unless the second token is an ender.
        StmtList list;
        for (;;) {
            if (tok_.kind == Token::Keyword && enders.contains(tok_.text))
                return list;
            list.push_back(statement());
            if (is(";")) {
                shift();
                continue;
            }
            if (tok_.kind == Token::Keyword && enders.contains(tok_.text))
                return list;
            fail(QStringLiteral("Ожидалось ';', найдено ") + shown());
        }
    }

    std::unique_ptr<Stmt> make(Stmt::Kind kind, Position at)
    {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->at = at;
        return s;
    }

    std::unique_ptr<Stmt> statement()
    {
        Depth depth(*this);
        const Position at = tok_.at;
        // Returns an Empty statement when a separator or closing keyword comes first, which allows
        // "if c then else x" and ";;".
        if (is(";") || is_keyword("end") || is_keyword("until") || is_keyword("except") || is_keyword("finally")
            || is_keyword("else"))
            return make(Stmt::Empty, at);
        if (tok_.kind == Token::Keyword) {
            const QString word = tok_.text;
            if (word == QLatin1String("begin")) {
                shift();
                auto s = make(Stmt::Block, at);
                s->body = statements_until({QStringLiteral("end")});
                expect_keyword("end");
                return s;
            }
            if (word == QLatin1String("if"))
                return if_statement(at);
            if (word == QLatin1String("case"))
                return case_statement(at);
            if (word == QLatin1String("for"))
                return for_statement(at);
            if (word == QLatin1String("while")) {
                shift();
                auto s = make(Stmt::While, at);
                s->cond = expression();
                expect_keyword("do");
                // loops_ is raised only while the body is parsed, so break or continue inside it
                // is accepted and is refused again after the loop.
                ++loops_;
                s->then_body = statement();
                --loops_;
                return s;
            }
            if (word == QLatin1String("repeat")) {
                shift();
                auto s = make(Stmt::Repeat, at);
                ++loops_;
                // The until condition is parsed after loops_ drops back, and it is an expression,
                // so break cannot appear in it anyway.
                s->body = statements_until({QStringLiteral("until")});
                --loops_;
                expect_keyword("until");
                s->cond = expression();
                return s;
            }
            if (word == QLatin1String("try"))
                return try_statement(at);
            if (word == QLatin1String("break") || word == QLatin1String("continue")) {
                if (loops_ == 0)
                    fail(QStringLiteral("'%1' вне цикла").arg(tok_.spelling));
                shift();
                return make(word == QLatin1String("break") ? Stmt::Break : Stmt::Continue, at);
            }
            if (word == QLatin1String("exit")) {
                shift();
                // Outside a function, "exit" is parsed bare, so a following '(' is left for
                // statements_until, which then fails expecting ';'.
                if (is("(") && routine_ && routine_->is_function) {
                    // Exit(value) gives the function's result and leaves.
                    shift();
                    // The Block assigns the value to the result slot first and then exits, so the
                    // function returns that value.
                    auto block = make(Stmt::Block, at);
                    auto assign = make(Stmt::Assign, at);
                    assign->target = local_ref(routine_->result_slot, at);
                    assign->value = expression();
                    expect(")");
                    block->body.push_back(std::move(assign));
                    block->body.push_back(make(Stmt::Exit, at));
                    return block;
                }
                return make(Stmt::Exit, at);
            }
        }
        if (tok_.kind == Token::Ident)
            return simple_statement(at);
        fail(QStringLiteral("Ожидался оператор, найдено ") + shown());
    }

    std::unique_ptr<Expr> local_ref(int slot, Position at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Local;
        e->slot = slot;
        e->at = at;
        return e;
    }

    // These four node kinds are the only ones that may stand left of ":="; literals, calls and
    // class references may not.
    static bool assignable(const Expr& e)
    {
        return e.kind == Expr::Global || e.kind == Expr::Local || e.kind == Expr::Member || e.kind == Expr::Index;
    }

    std::unique_ptr<Stmt> simple_statement(Position at)
    {
        // Inc(x) and Dec(x, n) are assignments.
        if ((tok_.text == QLatin1String("inc") || tok_.text == QLatin1String("dec")) && !local_index_.contains(tok_.text)) {
            const bool inc = tok_.text == QLatin1String("inc");
            shift();
            expect("(");
            auto target = primary_name();
            if (target->kind != Expr::Global && target->kind != Expr::Local)
                throw CompileError{QStringLiteral("Ожидалась переменная"), at};
            std::unique_ptr<Expr> step;
            if (is(",")) {
                shift();
                step = expression();
            } else {
                step = literal(Value::integer(1), at);
            }
            expect(")");
            auto sum = std::make_unique<Expr>();
            sum->kind = Expr::Binary;
            sum->op = inc ? Expr::Add : Expr::Sub;
            sum->at = at;
            // The left operand is a fresh node with the target's kind and slot, because the target
            // node itself moves into s->target.
            sum->a = std::make_unique<Expr>();
            sum->a->kind = target->kind;
            sum->a->slot = target->slot;
            sum->a->at = at;
            sum->b = std::move(step);
            auto s = make(Stmt::Assign, at);
            s->target = std::move(target);
            s->value = std::move(sum);
            return s;
        }
        // Inside a function its own name is its result when assigned.
        if (routine_ && routine_->is_function && tok_.text == routine_->name) {
            const Token name = tok_;
            shift();
            if (is(":=")) {
                shift();
                auto s = make(Stmt::Assign, at);
                s->target = local_ref(routine_->result_slot, at);
                s->value = expression();
                return s;
            }
            auto call = postfix(call_routine(routine_, name));
            auto s = make(Stmt::Call, at);
            s->value = std::move(call);
            return s;
        }
        auto e = postfix(primary_name());
        if (is(":=")) {
            if (!assignable(*e))
                fail(QStringLiteral("Этому нельзя присвоить значение"));
            // An indexed target must sit directly on a member, global or local, as in "a[1] := x"
            // or "o.Items[1] := x". Forms like "a[1][2] := x" are refused.
            if (e->kind == Expr::Index && e->a->kind != Expr::Member && e->a->kind != Expr::Global && e->a->kind != Expr::Local)
                fail(QStringLiteral("Этому нельзя присвоить значение"));
            shift();
            auto s = make(Stmt::Assign, at);
            s->target = std::move(e);
            s->value = expression();
            return s;
        }
        // A bare expression counts as a statement only if it is a call or member access, such as
        // "q.Open" or "F(1)"; a lone variable "x" fails.
        if (e->kind != Expr::CallRoutine && e->kind != Expr::Builtin && e->kind != Expr::Member)
            throw CompileError{QStringLiteral("Ожидался оператор"), at};
        auto s = make(Stmt::Call, at);
        s->value = std::move(e);
        return s;
    }

    std::unique_ptr<Stmt> if_statement(Position at)
    {
        shift();
        auto s = make(Stmt::If, at);
        s->cond = expression();
        expect_keyword("then");
        // The nested statement takes an else first, so a dangling else binds to the innermost if.
        s->then_body = statement();
        if (is_keyword("else")) {
            shift();
            s->else_body = statement();
        }
        return s;
    }

    // Branches are separated by ';', labels by ',', and a label may be a range "low..high". Labels
    // are parsed as full expressions, with no check that they are constants. The selector goes in
    // cond, and the else part is a statement list stored in handler with has_else set.
    std::unique_ptr<Stmt> case_statement(Position at)
    {
        shift();
        auto s = make(Stmt::Case, at);
        s->cond = expression();
        expect_keyword("of");
        while (!is_keyword("else") && !is_keyword("end")) {
            CaseBranch branch;
            for (;;) {
                auto low = expression();
                std::unique_ptr<Expr> high;
                if (is("..")) {
                    shift();
                    high = expression();
                }
                branch.labels.emplace_back(std::move(low), std::move(high));
                if (!is(","))
                    break;
                shift();
            }
            expect(":");
            branch.body = statement();
            s->branches.push_back(std::move(branch));
            if (!is(";"))
                break;
            shift();
        }
        if (is_keyword("else")) {
            shift();
            s->has_else = true;
            s->handler = statements_until({QStringLiteral("end")});
        }
        expect_keyword("end");
        return s;
    }

    std::unique_ptr<Stmt> for_statement(Position at)
    {
        shift();
        auto s = make(Stmt::For, at);
        s->target = primary_name();
        // Only a plain global or local may be the loop variable, not a member or index.
        if (s->target->kind != Expr::Global && s->target->kind != Expr::Local)
            throw CompileError{QStringLiteral("Ожидалась переменная цикла"), at};
        expect(":=");
        s->value = expression();
        if (is_keyword("downto"))
            s->downto = true;
        else if (!is_keyword("to"))
            fail(QStringLiteral("Ожидалось 'to', найдено ") + shown());
        // Consumes either to or downto; the downto flag alone records which one was seen.
        shift();
        s->limit = expression();
        expect_keyword("do");
        ++loops_;
        s->then_body = statement();
        --loops_;
        return s;
    }

    std::unique_ptr<Stmt> try_statement(Position at)
    {
        shift();
        StmtList body = statements_until({QStringLiteral("except"), QStringLiteral("finally")});
        // statements_until returns only at one of its enders, so tok_ is except or finally here,
        // and that word picks the kind before the shift consumes it.
        auto s = make(is_keyword("except") ? Stmt::TryExcept : Stmt::TryFinally, at);
        shift();
        s->body = std::move(body);
        s->handler = statements_until({QStringLiteral("end")});
        expect_keyword("end");
        return s;
    }

    // --- expressions
    std::unique_ptr<Expr> literal(Value v, Position at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Literal;
        e->value = std::move(v);
        e->at = at;
        return e;
    }

    std::unique_ptr<Expr> binary(Expr::Op op, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b, Position at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Binary;
        e->op = op;
        e->at = at;
        e->a = std::move(a);
        e->b = std::move(b);
        return e;
    }

    // Comparisons are the lowest level, and at most one is parsed. "a = 1 or b = 2" reads as "a =
    // (1 or b)", and then the second '=' is left over and fails, so parentheses are needed. "a < b
    // < c" fails the same way.
    std::unique_ptr<Expr> expression()
    {
        Depth depth(*this);
        auto left = simple_expression();
        static const QHash<QString, Expr::Op> ops = {{"=", Expr::Eq},  {"<>", Expr::Ne}, {"<", Expr::Lt},
                                                     {">", Expr::Gt},  {"<=", Expr::Le}, {">=", Expr::Ge}};
        if (tok_.kind == Token::Symbol && ops.contains(tok_.text)) {
            const Position at = tok_.at;
            const Expr::Op op = ops.value(tok_.text);
            shift();
            left = binary(op, std::move(left), simple_expression(), at);
        }
        return left;
    }

    std::unique_ptr<Expr> simple_expression()
    {
        // Adding operators, or and xor are left-associative: "a - b - c" builds "(a - b) - c".
        auto left = term();
        for (;;) {
            const Position at = tok_.at;
            Expr::Op op;
            if (is("+"))
                op = Expr::Add;
            else if (is("-"))
                op = Expr::Sub;
            else if (is_keyword("or"))
                op = Expr::Or;
            else if (is_keyword("xor"))
                op = Expr::Xor;
            else
                return left;
            shift();
            left = binary(op, std::move(left), term(), at);
        }
    }

    std::unique_ptr<Expr> term()
    {
        // Multiplying operators, div, mod and and bind tighter than adding operators, so "a + b *
        // c" groups b * c first.
        auto left = factor();
        for (;;) {
            const Position at = tok_.at;
            Expr::Op op;
            if (is("*"))
                op = Expr::Mul;
            else if (is("/"))
                op = Expr::Divide;
            else if (is_keyword("div"))
                op = Expr::IntDiv;
            else if (is_keyword("mod"))
                op = Expr::Mod;
            else if (is_keyword("and"))
                op = Expr::And;
            else
                return left;
            shift();
            left = binary(op, std::move(left), factor(), at);
        }
    }

    // A unary operator applies to a single factor, so "-x * y" is "(-x) * y".
    std::unique_ptr<Expr> factor()
    {
        Depth depth(*this);
        const Position at = tok_.at;
        if (is("-") || is("+") || is_keyword("not")) {
            const Expr::Op op = is("-") ? Expr::Neg : is("+") ? Expr::Plus : Expr::Not;
            shift();
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Unary;
            e->op = op;
            e->at = at;
            e->a = factor();
            // A negative number is a constant (so that "const X = -1" works).
            if (op == Expr::Neg && e->a->kind == Expr::Literal && e->a->value.kind() == Value::Int
                && e->a->value.as_int() != std::numeric_limits<qint64>::min())
                return literal(Value::integer(-e->a->value.as_int()), at);
            if (op == Expr::Neg && e->a->kind == Expr::Literal && e->a->value.kind() == Value::Float)
                return literal(Value::real(-e->a->value.as_float()), at);
            return e;
        }
        switch (tok_.kind) {
        case Token::Int: {
            auto e = literal(Value::integer(tok_.int_value), at);
            shift();
            return e;
        }
        case Token::Float: {
            auto e = literal(Value::real(tok_.float_value), at);
            shift();
            return e;
        }
        case Token::String: {
            auto e = literal(Value::text(tok_.text), at);
            shift();
            // A string literal may be followed by member access or an index. Numeric and boolean
            // literals may not.
            return postfix(std::move(e));
        }
        case Token::Keyword:
            if (is_keyword("true") || is_keyword("false")) {
                auto e = literal(Value::boolean(is_keyword("true")), at);
                shift();
                return e;
            }
            if (is_keyword("nil")) {
                shift();
                return literal(Value(), at);
            }
            break;
        case Token::Ident:
            return postfix(primary_name());
        default:
            break;
        }
        if (is("(")) {
            shift();
            auto e = expression();
            expect(")");
            return postfix(std::move(e));
        }
        fail(QStringLiteral("Ожидалось выражение, найдено ") + shown());
    }

    // Parses a comma-separated list, possibly empty, between the given brackets; the same code
    // serves calls and indexes.
    std::vector<std::unique_ptr<Expr>> arguments(const char* open, const char* close)
    {
        std::vector<std::unique_ptr<Expr>> args;
        expect(open);
        if (!is(close)) {
            for (;;) {
                args.push_back(expression());
                if (!is(","))
                    break;
                shift();
            }
        }
        expect(close);
        return args;
    }

    // The argument count must equal param_count exactly, and a name without parentheses is a
    // zero-argument call. A by-reference parameter needs a plain global or local, so "F(x + 1)"
    // fails when its first parameter is var.
    std::unique_ptr<Expr> call_routine(Routine* r, const Token& name)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::CallRoutine;
        e->routine = r;
        e->at = name.at;
        if (is("("))
            e->args = arguments("(", ")");
        if (int(e->args.size()) != r->param_count)
            throw CompileError{QStringLiteral("Неверное число параметров: ") + name.spelling, name.at};
        for (int i = 0; i < r->param_count; ++i)
            if (r->vars[i].by_ref && e->args[i]->kind != Expr::Global && e->args[i]->kind != Expr::Local)
                throw CompileError{QStringLiteral("Параметру var нужна переменная: ") + name.spelling, e->args[i]->at};
        return e;
    }

    // A name: a variable, a constant, a routine, a built-in or a class.
    std::unique_ptr<Expr> primary_name()
    {
        // Lookup order is local variable or constant, global constant, global variable, routine,
        // built-in, then environment class. Because of this, a local shadows a global of the same
        // name.
        const Token name = expect_ident();
        const auto local = local_index_.find(name.text);
        if (local != local_index_.end()) {
            if (*local < 0)
                return literal(local_consts_.value(name.text), name.at);
            return local_ref(*local, name.at);
        }
        if (consts_.contains(name.text))
            return literal(consts_.value(name.text), name.at);
        const auto global = global_index_.find(name.text);
        if (global != global_index_.end()) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Global;
            e->slot = *global;
            e->at = name.at;
            return e;
        }
        if (Routine* r = routines_.value(name.text))
            return call_routine(r, name);
        const int id = builtin_id(name.text);
        if (id >= 0) {
            // Inc and Dec are statements only; simple_statement handles them before this lookup is
            // reached.
            if (name.text == QLatin1String("inc") || name.text == QLatin1String("dec"))
                throw CompileError{QStringLiteral("%1 не возвращает значения").arg(name.spelling), name.at};
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Builtin;
            e->slot = id;
            e->name = name.text;
            e->at = name.at;
            if (is("("))
                e->args = arguments("(", ")");
            // Parentheses are optional, so "Now" has zero arguments, while "Length" alone fails
            // its minimum of 1. Inc and Dec would accept 1 or 2 arguments, but they are stopped
            // earlier.
            const BuiltinInfo& info = builtin_info(id);
            if (int(e->args.size()) < info.min_args || int(e->args.size()) > info.max_args)
                throw CompileError{QStringLiteral("Неверное число параметров: ") + name.spelling, name.at};
            return e;
        }
        if (env_.classes.contains(name.text)) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::ClassRef;
            e->name = name.text;
            e->at = name.at;
            return e;
        }
        throw CompileError{QStringLiteral("Неизвестное имя: ") + name.spelling, name.at};
    }

    // Member access, calls and indexes after a value: a.b(c)[d].e
    std::unique_ptr<Expr> postfix(std::unique_ptr<Expr> e)
    {
        for (;;) {
            if (is(".")) {
                shift();
                const Token name = expect_ident();
                auto m = std::make_unique<Expr>();
                m->kind = Expr::Member;
                m->name = name.text;
                m->at = name.at;
                m->a = std::move(e);
                if (is("("))
                    m->args = arguments("(", ")");
                else if (is("["))
                    m->args = arguments("[", "]");
                e = std::move(m);
            } else if (is("[")) {
                const Position at = tok_.at;
                auto ix = std::make_unique<Expr>();
                ix->kind = Expr::Index;
                ix->at = at;
                ix->a = std::move(e);
                ix->args = arguments("[", "]");
                e = std::move(ix);
            } else {
                return e;
            }
        }
    }

    Lexer lexer_;
    // A reference to the caller's Environment, which provides the classes checked as names.
    const Environment& env_;
    Token tok_;
    // Filled in while parsing and moved out by run.
    std::unique_ptr<Program> program_;
    // Maps a global's lower-case name to its index in program_->globals.
    QHash<QString, int> global_index_;
    QHash<QString, Value> consts_;
    QHash<QString, Routine*> routines_;
    // The routine being parsed, or null in the main body; Exit(value) and result assignment depend
    // on it.
    Routine* routine_ = nullptr;
    // Cleared at the start and end of each routine.
    QHash<QString, int> local_index_; // -1: a local constant
    QHash<QString, Value> local_consts_;
    // Current nesting count, maintained only by Depth.
    int depth_ = 0;
    // Number of loop bodies enclosing the current statement; zero makes break and continue errors.
    int loops_ = 0;
};

} // namespace

// Runs a linear search over the table. The name must already be lower case, since the table names
// are; the result is the table index, or -1 for no built-in.
int builtin_id(const QString& lower_name)
{
    for (std::size_t i = 0; i < kBuiltins.size(); ++i)
        if (lower_name == QLatin1String(kBuiltins[i].name))
            return int(i);
    return -1;
}

// at() throws std::out_of_range for a bad id; -1 becomes a huge size_t and is caught that way.
const BuiltinInfo& builtin_info(int id) { return kBuiltins.at(std::size_t(id)); }

// The Parser is a temporary that lives through run, so the reference to env stays valid for the
// whole parse.
std::unique_ptr<Program> compile(const QString& text, const Environment& env)
{
    return Parser(text, env).run();
}

} // namespace script
