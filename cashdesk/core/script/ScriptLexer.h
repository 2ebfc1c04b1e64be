#pragma once

#include "ScriptParser.h"

#include <QString>

namespace script {

// One token of a script's text, with where it starts.
struct Token
{
    enum Kind { End, Ident, Keyword, Int, Float, String, Symbol };
    Kind kind = End;
    QString text; // lower case for names and keywords; the symbol; the string's value
    QString spelling; // as written
    qint64 int_value = 0;
    double float_value = 0;
    Position at;
};

// Cuts a script's text into tokens, skipping blanks and the three kinds of
// comments; throws CompileError on text that is no token.
class Lexer
{
public:
    explicit Lexer(const QString& text) : s_(text) {}
    Token next();

private:
    Position here() const { return {line_, col_}; }
    void advance();
    static bool is_hex(QChar c);
    void skip_blanks();
    Token number(Token t);
    Token string(Token t);

    const QString& s_;
    int i_ = 0;
    int line_ = 1, col_ = 1;
};

} // namespace script
