#pragma once

#include "ScriptValue.h"

#include <QString>
#include <memory>
#include <vector>

namespace script {

// The tree of a compiled script. Names are resolved by the parser: a
// variable is a slot of the globals or of the running routine's frame.

enum class VarType { Variant, Int, Float, Str, Bool, Obj };

struct Position
{
    int line = 0, column = 0;
};

struct Routine;

struct Expr
{
    enum Kind {
        Literal,    // value
        Global,     // slot
        Local,      // slot
        ClassRef,   // name (a class the program registers)
        Unary,      // op, a
        Binary,     // op, a, b
        Builtin,    // name, args
        CallRoutine,// routine, args
        Member,     // a, name, args (a.name, a.name(args), a.name[args])
        Index,      // a, args (a[args])
    };
    enum Op { Neg, Plus, Not, Add, Sub, Mul, Divide, IntDiv, Mod, And, Or, Xor, Eq, Ne, Lt, Gt, Le, Ge };

    Kind kind;
    Position at;
    Value value;
    int slot = 0;
    Op op = Add;
    QString name; // lower case
    Routine* routine = nullptr;
    std::unique_ptr<Expr> a, b;
    std::vector<std::unique_ptr<Expr>> args;
};

struct Stmt;
using StmtList = std::vector<std::unique_ptr<Stmt>>;

struct CaseBranch
{
    // Each label is a value or a range (low, high).
    std::vector<std::pair<std::unique_ptr<Expr>, std::unique_ptr<Expr>>> labels;
    std::unique_ptr<Stmt> body;
};

struct Stmt
{
    enum Kind { Empty, Assign, Call, Block, If, Case, For, While, Repeat, Break, Continue, Exit, TryExcept, TryFinally };
    Kind kind;
    Position at;
    std::unique_ptr<Expr> target, value, limit; // Assign: target := value; For: target := value to limit
    bool downto = false;
    std::unique_ptr<Expr> cond;
    std::unique_ptr<Stmt> then_body, else_body; // If; For/While body in then_body
    StmtList body, handler;                     // Block, Repeat, try parts
    std::vector<CaseBranch> branches;           // Case (else in handler)
    bool has_else = false;
};

struct Slot
{
    QString name;
    VarType type = VarType::Variant;
    bool by_ref = false; // a var parameter
};

struct Routine
{
    QString name;
    bool is_function = false;
    int param_count = 0;
    std::vector<Slot> vars; // parameters first, then Result (functions), then locals
    int result_slot = -1;
    StmtList body;
};

struct Program
{
    std::vector<Slot> globals;
    std::vector<Value> global_init;
    std::vector<std::unique_ptr<Routine>> routines;
    StmtList body;
};

} // namespace script
