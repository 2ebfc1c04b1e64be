/*
 * Turns a script's text into tokens one at a time. next skips blanks and comments, records where
 * the token starts, then picks a scanner by the first character: names and keywords, decimal, real
 * or $hex numbers, strings built from quoted parts and #codes, then two-character symbols before
 * one-character ones. advance is the only step that moves the index, so line and column stay in
 * step with it. Each scanner leaves the index just past its token, and text that fits no token, or
 * a malformed number, string or comment, throws CompileError with the position where it began.
 */
#include "ScriptLexer.h"

#include <QSet>

namespace script {

namespace {

// Lower-case spellings matched against the lowered name, so keywords are recognised in any case;
// true, false, break, continue and exit are keywords too and so can never be names.
const QSet<QString> kKeywords = {
    QStringLiteral("and"),   QStringLiteral("begin"),   QStringLiteral("case"),     QStringLiteral("const"),
    QStringLiteral("div"),   QStringLiteral("do"),      QStringLiteral("downto"),   QStringLiteral("else"),
    QStringLiteral("end"),   QStringLiteral("except"),  QStringLiteral("finally"),  QStringLiteral("for"),
    QStringLiteral("function"), QStringLiteral("if"),   QStringLiteral("mod"),      QStringLiteral("nil"),
    QStringLiteral("not"),   QStringLiteral("of"),      QStringLiteral("or"),       QStringLiteral("procedure"),
    QStringLiteral("program"), QStringLiteral("repeat"), QStringLiteral("then"),    QStringLiteral("to"),
    QStringLiteral("try"),   QStringLiteral("until"),   QStringLiteral("var"),      QStringLiteral("while"),
    QStringLiteral("xor"),   QStringLiteral("true"),    QStringLiteral("false"),    QStringLiteral("break"),
    QStringLiteral("continue"), QStringLiteral("exit"),
};

} // namespace

// At the end of the text an End token, positioned just past the last character, is returned on
// this and every later call.
Token Lexer::next()
{
    skip_blanks();
    Token t;
    // The position is taken after blanks and comments, so tokens and their errors point at the
    // token's first character.
    t.at = here();
    if (i_ >= s_.size())
        return t;
    const QChar c = s_[i_];
    // A name starts with a letter or underscore; text keeps the lowered form for matching and
    // spelling the case as written: 'Begin' gives text begin, kind Keyword.
    if (c.isLetter() || c == QLatin1Char('_')) {
        const int start = i_;
        while (i_ < s_.size() && (s_[i_].isLetterOrNumber() || s_[i_] == QLatin1Char('_')))
            advance();
        t.spelling = s_.mid(start, i_ - start);
        t.text = t.spelling.toLower();
        t.kind = kKeywords.contains(t.text) ? Token::Keyword : Token::Ident;
        return t;
    }
    // A '$' starts a hex number only when a hex digit follows it, so a lone '$' reaches the
    // invalid-character error below.
    if (c.isDigit() || (c == QLatin1Char('$') && i_ + 1 < s_.size() && is_hex(s_[i_ + 1])))
        return number(t);
    if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
        return string(t);
    // Two-character symbols are tried first so ':=' is not read as ':' and '=', nor '..' as two
    // dots.
    static const char* const two[] = {":=", "<>", "<=", ">=", ".."};
    for (const char* sym : two) {
        if (s_.mid(i_, 2) == QLatin1String(sym)) {
            advance();
            advance();
            t.kind = Token::Symbol;
            t.text = t.spelling = QLatin1String(sym);
            return t;
        }
    }
    if (QStringLiteral("+-*/=<>()[],;:.^@").contains(c)) {
        advance();
        t.kind = Token::Symbol;
        t.text = t.spelling = QString(c);
        return t;
    }
    throw CompileError{QStringLiteral("Недопустимый символ '%1'").arg(c), t.at};
}

// Reads s_[i_], so it must only be called before the end of the text; a newline starts the next
// line at column 1.
void Lexer::advance()
{
    if (s_[i_] == QLatin1Char('\n')) {
        ++line_;
        col_ = 1;
    } else {
        ++col_;
    }
    ++i_;
}
bool Lexer::is_hex(QChar c) { return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c); }

// Loops because blanks and comments may alternate; each comment's start is kept for the error if
// it is never closed, and no comment kind nests.
void Lexer::skip_blanks()
{
    for (;;) {
        while (i_ < s_.size() && s_[i_].isSpace())
            advance();
        if (i_ >= s_.size())
            return;
        const Position at = here();
        if (s_.mid(i_, 2) == QLatin1String("//")) {
            while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                advance();
        } else if (s_[i_] == QLatin1Char('{')) {
            const int end = s_.indexOf(QLatin1Char('}'), i_);
            if (end < 0)
                throw CompileError{QStringLiteral("Незакрытый комментарий"), at};
            // The bound includes end, so the closing brace is consumed too.
            while (i_ <= end)
                advance();
        } else if (s_.mid(i_, 2) == QLatin1String("(*")) {
            // Searching from after the opening pair keeps '(*)' from counting as closed by its own
            // star.
            const int end = s_.indexOf(QLatin1String("*)"), i_ + 2);
            if (end < 0)
                throw CompileError{QStringLiteral("Незакрытый комментарий"), at};
            while (i_ < end + 2)
                advance();
        } else {
            return;
        }
    }
}

// Hex digits after '$' go to toLongLong in base 16; decimal text is split into integer or real by
// what follows the digits.
Token Lexer::number(Token t)
{
    const int start = i_;
    bool ok = false;
    if (s_[i_] == QLatin1Char('$')) {
        advance();
        const int digits = i_;
        while (i_ < s_.size() && is_hex(s_[i_]))
            advance();
        t.kind = Token::Int;
        t.int_value = s_.mid(digits, i_ - digits).toLongLong(&ok, 16);
    } else {
        while (i_ < s_.size() && s_[i_].isDigit())
            advance();
        bool real = false;
        // A dot counts only when a digit follows, so in '1..5' the lexer gives the integer 1 and
        // leaves '..' for the symbol scanner.
        if (i_ + 1 < s_.size() && s_[i_] == QLatin1Char('.') && s_[i_ + 1].isDigit()) {
            real = true;
            advance();
            while (i_ < s_.size() && s_[i_].isDigit())
                advance();
        }
        // An exponent is taken only when digits follow its optional sign; '2e' gives the integer 2
        // and then the name e, since i_ is not moved otherwise.
        if (i_ < s_.size() && (s_[i_] == QLatin1Char('e') || s_[i_] == QLatin1Char('E'))) {
            int j = i_ + 1;
            if (j < s_.size() && (s_[j] == QLatin1Char('+') || s_[j] == QLatin1Char('-')))
                ++j;
            if (j < s_.size() && s_[j].isDigit()) {
                real = true;
                while (i_ < j)
                    advance();
                while (i_ < s_.size() && s_[i_].isDigit())
                    advance();
            }
        }
        const QString digits = s_.mid(start, i_ - start);
        if (real) {
            t.kind = Token::Float;
            t.float_value = digits.toDouble(&ok);
        } else {
            t.kind = Token::Int;
            t.int_value = digits.toLongLong(&ok);
        }
    }
    t.spelling = s_.mid(start, i_ - start);
    // ok is also false for an integer beyond qint64, such as 9223372036854775808, which therefore
    // throws rather than wrapping.
    if (!ok)
        throw CompileError{QStringLiteral("Неверное число %1").arg(t.spelling), t.at};
    return t;
}

// 'text' with '' for an apostrophe, and #13 or #$0D characters, written
// next to each other: 'a'#13#10'b'.
Token Lexer::string(Token t)
{
    // Consumes adjacent quoted parts and # codes into one token until some other character; text
    // gathers the value and spelling the raw source.
    t.kind = Token::String;
    const int start = i_;
    while (i_ < s_.size()) {
        if (s_[i_] == QLatin1Char('\'')) {
            advance();
            for (;;) {
                // A quoted part cannot cross a line break; reaching one or the end of the text
                // before the closing quote throws.
                if (i_ >= s_.size() || s_[i_] == QLatin1Char('\n'))
                    throw CompileError{QStringLiteral("Незакрытая строка"), t.at};
                if (s_[i_] == QLatin1Char('\'')) {
                    // Two quotes in a row stand for one apostrophe: 'it''s' gives it's and the
                    // scan stays inside the quotes.
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('\'')) {
                        t.text += QLatin1Char('\'');
                        advance();
                        advance();
                        continue;
                    }
                    advance();
                    break;
                }
                t.text += s_[i_];
                advance();
            }
        } else if (s_[i_] == QLatin1Char('#')) {
            const Position at = here();
            advance();
            // '#$' reads hex digits and '#' decimal ones, so #13 and #$0D give the same character;
            // with no digits toUInt fails and this throws.
            const bool hex = i_ < s_.size() && s_[i_] == QLatin1Char('$');
            if (hex)
                advance();
            const int digits = i_;
            while (i_ < s_.size() && (hex ? is_hex(s_[i_]) : s_[i_].isDigit()))
                advance();
            bool ok = false;
            const uint code = s_.mid(digits, i_ - digits).toUInt(&ok, hex ? 16 : 10);
            // Codes above the last Unicode code point are refused before fromUcs4 builds the
            // character.
            if (!ok || code > 0x10FFFF)
                throw CompileError{QStringLiteral("Неверный код символа"), at};
            const char32_t ch = code;
            t.text += QString::fromUcs4(&ch, 1);
        } else {
            break;
        }
    }
    t.spelling = s_.mid(start, i_ - start);
    return t;
}

} // namespace script
