#pragma once

#include "ScriptAst.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace script {

// A script that cannot be compiled: the message and where it was found.
struct CompileError
{
    QString message;
    Position at;
    // message + " at " + line:column, as the user is shown it.
    QString text() const;
};

// What the program provides to every script, known to the compiler.
struct Environment
{
    std::vector<Slot> globals; // predefined variables (json, conn, REZ, mess)
    QStringList classes;       // lower-case names of registered classes
};

// The built-in functions: lower-case name, fewest and most arguments.
struct BuiltinInfo
{
    const char* name;
    int min_args, max_args;
};
// The built-ins' numbers, in the order of their table.
namespace builtins {
enum Id {
    inttostr,
    strtoint,
    strtofloat,
    floattostr,
    length,
    copy,
    pos,
    trim,
    uppercase,
    lowercase,
    round,
    trunc,
    now,
    jsontoarr,
    jsontoobj,
    abs,
    exceptionmessage,
    assigned,
    inc,
    dec,
    strtointdef,
};
} // namespace builtins

// The built-in's number, or -1.
int builtin_id(const QString& lower_name);
const BuiltinInfo& builtin_info(int id);

// Compiles the text of a script (Pascal syntax, case-insensitive) into a
// tree; throws CompileError. Nesting deeper than a bound is an error too, so
// that no text can exhaust the stack.
std::unique_ptr<Program> compile(const QString& text, const Environment& env);

} // namespace script
