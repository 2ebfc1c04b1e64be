// The script language of the hooks: its constructs, its built-ins, the JSON
// accessors, compile errors with their position, and the sandbox's limits.
#include "QtPrinters.h"
#include "TDM_SCRIPTS.h"
#include "script/ScriptObjects.h"
#include "script/ScriptParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using script::Value;

// Renders a value as its kind followed by its content, the form the expected r strings use. Floats
// print with up to 15 significant digits, so 3.0 shows as "Double 3" and 3.5 as "Double 3.5".
QString describe(const Value& v)
{
    switch (v.kind()) {
    case Value::Nil: return QStringLiteral("nil");
    case Value::Bool: return v.as_bool() ? QStringLiteral("Boolean True") : QStringLiteral("Boolean False");
    case Value::Int: return QStringLiteral("Integer ") + QString::number(v.as_int());
    case Value::Float: return QStringLiteral("Double ") + QString::number(v.as_float(), 'g', 15);
    case Value::Str: return QStringLiteral("String ") + v.as_text();
    case Value::Obj: return QStringLiteral("Object ") + v.as_object()->class_name();
    }
    return {};
}

// Results of one run. At most one of the three errors is set, and a compile error leaves r empty
// and steps at 0.
struct Outcome
{
    QString compile_error, runtime_error, limit_error;
    QString r; // the script's variable r, described
    qint64 steps = 0;
};

// Compiles source against the hook environment, then interprets it with json bound to the parsed
// text and with a fixed clock. r and the step count are read even after a run-time or limit error,
// so they show the state at the point of failure.
Outcome run(const QString& source, const QString& json = QStringLiteral("{}"), script::Limits limits = {})
{
    Outcome out;
    std::unique_ptr<script::Program> program;
    try {
        program = script::compile(source, TDM_SCRIPTS::hook_environment());
    } catch (const script::CompileError& e) {
        out.compile_error = e.text();
        return out;
    }
    // The clock function replaces the real time, so Now returns the same moment on every run.
    script::Interpreter in(*program, limits, [] { return QDateTime(QDate(2026, 12, 18), QTime(12, 0)); });
    // Text that is not a JSON object gives an empty object here, not an error.
    in.set_global(QStringLiteral("json"), script::json_value(QJsonDocument::fromJson(json.toUtf8()).object()));
    // Every class name resolves to the query class, which is how TFDQuery.Create works in these
    // scripts.
    in.class_object = [](const QString&) { return script::query_class_value(); };
    try {
        in.run();
    } catch (const script::RuntimeError& e) {
        out.runtime_error = e.message();
    } catch (const script::LimitError& e) {
        out.limit_error = e.message();
    }
    out.r = describe(in.global(QStringLiteral("r")));
    out.steps = in.steps_used();
    return out;
}

// what becomes the test's name, source is the whole script, and r is the expected describe() of
// the variable r.
struct Case
{
    const char* what;
    const char* source;
    const char* r;
};

// Each case must compile and run with no error, and must leave r as described.
class ScriptLanguageTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(ScriptLanguageTest, GivesItsResult)
{
    const Outcome out = run(QString::fromUtf8(GetParam().source));
    EXPECT_EQ(out.compile_error, QString());
    EXPECT_EQ(out.runtime_error, QString());
    EXPECT_EQ(out.limit_error, QString());
    EXPECT_EQ(out.r, QString::fromUtf8(GetParam().r));
}

// Worked numbers: 7 div 2 + 7 mod 3 * 10 - -1 is 3 + 10 + 1 = 14. The for loops give 10, then 103,
// 1032 and 10321. The while loop adds the odd values 1+3+5+7 = 16 and breaks at 9. The repeat loop
// stops at 12. Add puts 4 and then 10 into r, and Inc and Dec go 1, 11, 8. Round sends 2.5 to 2
// and 3.5 to 4. Globals start as 0 or empty, so r := r + ... needs no initialisation.
const Case kCases[] = {
    {"integer operators and precedence", "var r: Integer; begin r := 7 div 2 + 7 mod 3 * 10 - -1; end.", "Integer 14"},
    {"real division", "var r: Double; begin r := 7 / 2; end.", "Double 3.5"},
    {"an integer widens into a real", "var r: Real; begin r := 2; r := r * 1.5; end.", "Double 3"},
    {"quotes, doubled quote and character codes", "var r: string; begin r := 'It''s'#13#10'ok'#$41; end.", "String It's\r\nokA"},
    {"case-insensitive words", "VAR R: INTEGER; BEGIN r := 1; R := r + 1 End.", "Integer 2"},
    {"three kinds of comments", "var r: Integer; // one\n{ two }\n(* three *)\nbegin r := { inside } 5; end.", "Integer 5"},
    {"constants", "const K = 3; S = 'x'; var r: string; begin r := S + IntToStr(K * 2); end.", "String x6"},
    {"if and else", "var r: string; x: Integer; begin x := 5; if x > 3 then r := 'big' else r := 'small'; end.", "String big"},
    {"nested if keeps else with the nearest", "var r: Integer; begin if True then if False then r := 1 else r := 2; end.", "Integer 2"},
    {"case with lists, ranges and else",
     "var r: string; i: Integer; begin for i := 1 to 7 do case i of 1, 2: r := r + 'a'; 3..5: r := r + 'b'; else r := r + 'c'; end; end.",
     "String aabbbcc"},
    {"case of strings", "var r: Integer; begin case 'кофе' of 'чай': r := 1; 'кофе': r := 2; end; end.", "Integer 2"},
    {"for to and downto", "var r, i: Integer; begin for i := 1 to 4 do r := r + i; for i := 3 downto 1 do r := r * 10 + i; end.", "Integer 10321"},
    {"for that never runs", "var r, i: Integer; begin r := 9; for i := 5 to 1 do r := 0; end.", "Integer 9"},
    {"while, break and continue",
     "var r, i: Integer; begin i := 0; while True do begin i := i + 1; if i mod 2 = 0 then continue; if i > 7 then break; r := r + i; end; end.",
     "Integer 16"},
    {"repeat until", "var r: Integer; begin repeat r := r + 3; until r > 10; end.", "Integer 12"},
    {"function with Result and recursion",
     "function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\n"
     "var r: Integer; begin r := Fact(10); end.",
     "Integer 3628800"},
    {"function name as its result", "function Twice(x: Double): Double; begin Twice := x * 2; end; var r: Double; begin r := Twice(1.25); end.", "Double 2.5"},
    {"procedure with a var parameter and locals",
     "procedure Add(var total: Integer; n: Integer); var k: Integer; begin k := n * 2; total := total + k; end;\n"
     "var r: Integer; begin Add(r, 2); Add(r, 5); end.",
     "Integer 14"},
    {"exit leaves the routine", "procedure P(var x: Integer); begin x := 1; exit; x := 2; end; var r: Integer; begin P(r); end.", "Integer 1"},
    {"exit leaves the script", "var r: Integer; begin r := 1; exit; r := 2; end.", "Integer 1"},
    {"try except catches a run-time error",
     "var r: string; x: Integer; begin try x := 1 div x; r := 'no'; except r := 'caught: ' + ExceptionMessage; end; end.",
     "String caught: Деление на ноль"},
    {"try finally runs on exit", "var r: Integer; begin try r := 1; exit; finally r := r + 10; end; end.", "Integer 11"},
    {"boolean operators", "var r: Boolean; begin r := (not False and True) xor (1 > 2) or False; end.", "Boolean True"},
    {"and does not look right when the left is false",
     "var r: Boolean; x: Integer; begin x := 0; r := (x <> 0) and (10 div x > 1); end.", "Boolean False"},
    {"string comparison", "var r: Boolean; begin r := ('abc' < 'abd') and ('a' <> 'b') and ('x' >= 'x'); end.", "Boolean True"},
    {"nil and a missing member", "var r: Boolean; begin r := (json.Values['nope'] = nil) and not Assigned(json.GetValue('nope')); end.", "Boolean True"},
    {"a character of a string", "var r: string; s: string; begin s := 'Чай'; r := s[2] + s[3]; end.", "String ай"},
    {"Inc and Dec", "var r: Integer; begin Inc(r); Inc(r, 10); Dec(r, 3); end.", "Integer 8"},
    {"IntToStr and StrToInt", "var r: string; begin r := IntToStr(StrToInt(' 41 ') + 1); end.", "String 42"},
    {"StrToFloat with a point or a comma", "var r: Double; begin r := StrToFloat('1,5') + StrToFloat('2.25'); end.", "Double 3.75"},
    {"FloatToStr", "var r: string; begin r := FloatToStr(2.5) + ';' + FloatToStr(10); end.", "String 2.5;10"},
    {"Length, Copy, Pos and Trim", "var r: string; begin r := IntToStr(Length('абв')) + Copy('Пирожок', 2, 3) + IntToStr(Pos('ж', 'Пирожок')) + Trim('  x '); end.", "String 3иро5x"},
    {"Copy past the end", "var r: string; begin r := Copy('abc', 2, 100) + Copy('abc', 9, 1); end.", "String bc"},
    {"UpperCase and LowerCase with Cyrillic", "var r: string; begin r := UpperCase('чай') + LowerCase('КОФЕ'); end.", "String ЧАЙкофе"},
    {"Round half to even and Trunc", "var r: string; begin r := IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Trunc(-2.7)); end.", "String 24-2"},
    {"Now is the context's clock", "var r: Integer; begin r := Trunc(Now); end.", "Integer 46374"},
    {"optional program header and global initial value", "program Check; var r: Integer = 5; begin end.", "Integer 5"},
};

// Builds each test name from its description. Any character that is not an ASCII letter or digit
// becomes '_', including Cyrillic letters that isLetterOrNumber alone would keep.
INSTANTIATE_TEST_SUITE_P(Constructs, ScriptLanguageTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    QString name = QString::fromUtf8(info.param.what);
    for (QChar& c : name)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    return name.toStdString();
});

// The quantities "2", "1.5" and "0,5" sum to 4, because StrToFloat accepts either decimal
// separator. Length of the array gives 3. The note is reached through GetValue instead of Values
// and comes back with its quotes and backslash unescaped.
TEST(ScriptJsonTest, AccessorsReadTheOrder)
{
    const QString json = QStringLiteral(
        R"({"d_order":{"id":"7","note":"Стол \"у окна\" \\ 2"},"t_order":[{"quantity":"2"},{"quantity":"1.5"},{"quantity":"0,5"}]})");
    const Outcome out = run(QStringLiteral(
                                "var r: string; a: TJSONArray; i: Integer; sum: Double;\n"
                                "begin\n"
                                "  a := JSONToArr(json.Values['t_order']);\n"
                                "  for i := 0 to a.Count - 1 do\n"
                                "    sum := sum + StrToFloat(JSONToObj(a.Items[i]).Values['quantity'].Value);\n"
                                "  r := FloatToStr(sum) + '|' + json.GetValue('d_order').Values['note'].Value + '|' + IntToStr(Length(a));\n"
                                "end."),
                            json);
    EXPECT_EQ(out.runtime_error, QString());
    EXPECT_EQ(out.r, QStringLiteral("String 4|Стол \"у окна\" \\ 2|3"));
}

struct Failing
{
    const char* what;
    const char* source;
    const char* error;
};

// Each script compiles but stops with its message. The message ends with the line and column where
// the failing statement starts, both counted from 1; for example, 2:33 is the second assignment
// after "begin x := 9223372036854775807; ".
class ScriptRuntimeErrorTest : public ::testing::TestWithParam<Failing>
{
};

TEST_P(ScriptRuntimeErrorTest, StopsTheScriptWithItsMessage)
{
    const Outcome out = run(QString::fromUtf8(GetParam().source));
    EXPECT_EQ(out.compile_error, QString());
    EXPECT_EQ(out.runtime_error, QString::fromUtf8(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptRuntimeErrorTest,
    ::testing::Values(Failing{"missing member used", "begin\n  mess := json.Values['nope'].Value;\nend.", "Обращение к nil: .value at 2:3"},
                      Failing{"division by zero", "var x: Integer;\nbegin\n  x := 1 div x;\nend.", "Деление на ноль at 3:3"},
                      Failing{"not an integer", "var x: Integer;\nbegin x := StrToInt('x'); end.", "'x' не является целым числом at 2:7"},
                      Failing{"a string into an integer", "var x: Integer;\nbegin x := 'a'; end.", "Несовместимые типы: Integer и String at 2:7"},
                      Failing{"integer overflow", "var x: Int64;\nbegin x := 9223372036854775807; x := x + 1; end.", "Переполнение целого числа at 2:33"},
                      Failing{"an array that is not one", "begin JSONToArr(json); end.", "Значение не является TJSONArray at 1:7"}),
    [](const auto& info) { return std::to_string(info.index); });

// Each error names the offending construct and the line and column where it starts. Unsupported
// features such as with, goto and pointers fail before anything runs, and so do names outside the
// hook environment.
TEST(ScriptCompileTest, ErrorsNameWhatAndWhere)
{
    const struct
    {
        const char* source;
        const char* error;
    } cases[] = {
        {"begin\n  REZ := ;\nend.", "Ожидалось выражение, найдено ';' at 2:10"},
        {"var x: Integer;\nbegin\n  with x do x := 1;\nend.", "Не поддерживается: with at 3:3"},
        {"begin\n  DeleteFile('C:\\a.txt');\nend.", "Неизвестное имя: DeleteFile at 2:3"},
        {"begin\n  goto 10;\nend.", "Не поддерживается: goto at 2:3"},
        {"var p: ^Integer;\nbegin end.", "Не поддерживается: ^ at 1:8"},
        {"var x: TStringList;\nbegin end.", "Неизвестный тип: TStringList at 1:8"},
        {"begin\n  IntToStr(1, 2);\nend.", "Неверное число параметров: IntToStr at 2:3"},
        {"begin\n  mess := 'open\nend.", "Незакрытая строка at 2:11"},
        {"begin\n  break;\nend.", "'break' вне цикла at 2:3"},
        {"begin\n  REZ := True\n  mess := 'x';\nend.", "Ожидалось ';', найдено 'mess' at 3:3"},
        {"{ never closed\nbegin end.", "Незакрытый комментарий at 1:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.source)).compile_error, QString::fromUtf8(c.error)) << c.source;
}

// With 20,000 steps and a 60-second clock, the step count trips first. The loop stops at step
// 20,001, the first past the limit, and its except cannot catch it. Recursion stops past 100 calls
// even with a try around each call. Doubling 'ab' gives a length of 2 to the power n+1 after n
// passes, which passes 1,000,000 on the 19th of 40 passes.
TEST(ScriptLimitsTest, RunawayScriptsAreStoppedAndTheirTryCannotCatchIt)
{
    script::Limits limits;
    limits.steps = 20'000;
    limits.time_ms = 60'000; // the steps decide here, not the clock
    const Outcome loop = run(QStringLiteral("begin try while True do; except REZ := True; end; end."), "{}", limits);
    EXPECT_EQ(loop.limit_error, QStringLiteral("Скрипт превысил лимит в 20000 шагов"));
    EXPECT_EQ(loop.steps, 20'001);

    const Outcome recursion = run(QStringLiteral("procedure P; begin try P; except end; end; begin P; end."), "{}", limits);
    EXPECT_EQ(recursion.limit_error, QStringLiteral("Слишком глубокая рекурсия (более 100 вызовов)"));

    const Outcome doubling = run(QStringLiteral("var s: string; i: Integer; begin s := 'ab'; for i := 1 to 40 do s := s + s; end."),
                                 "{}", limits);
    EXPECT_EQ(doubling.limit_error, QStringLiteral("Строка длиннее 1000000 символов"));
}

// 10,000 nested parentheses and 5001 nested begin blocks are refused with a nesting error at
// compile time. The second source is never closed, yet the depth check reports first.
TEST(ScriptLimitsTest, DeepNestingIsACompileErrorNotACrash)
{
    const QString parens = QStringLiteral("var r: Integer; begin r := ") + QString(10'000, QLatin1Char('(')) + QStringLiteral("1")
        + QString(10'000, QLatin1Char(')')) + QStringLiteral("; end.");
    // The column after 1: depends on where the parser gives up, so only the prefix is checked.
    EXPECT_TRUE(run(parens).compile_error.startsWith(QStringLiteral("Слишком глубокая вложенность at 1:")));
    QString blocks = QStringLiteral("begin ");
    for (int i = 0; i < 5000; ++i)
        blocks += QStringLiteral("begin ");
    EXPECT_TRUE(run(blocks).compile_error.startsWith(QStringLiteral("Слишком глубокая вложенность")));
}

// Without a connection, ExecSQL is still a limit error that except cannot catch. Open without a
// Connection is an ordinary run-time error at the Open call, in column 77.
TEST(ScriptLimitsTest, QueriesWithoutADatabaseAreRefusedAndExecSqlNeverRuns)
{
    const Outcome out = run(QStringLiteral("var q: TFDQuery; begin q := TFDQuery.Create(nil); try q.ExecSQL; except end; end."));
    EXPECT_EQ(out.limit_error, QStringLiteral("Скриптам запрещено изменять базу (ExecSQL)"));
    const Outcome open = run(QStringLiteral("var q: TFDQuery; begin q := TFDQuery.Create(nil); q.SQL.Text := 'SELECT 1'; q.Open; end."));
    EXPECT_EQ(open.runtime_error, QStringLiteral("У запроса не задано соединение (Connection) at 1:77"));
}

// Each #_code_ marker turns back into its character, undoing the form in which the hook test
// stores scripts.
TEST(ScriptTextTest, StoredEscapesAreUndone)
{
    EXPECT_EQ(TDM_SCRIPTS::unescape(QStringLiteral("begin#_13_#_10_#_9_mess := #_39_a#_39_#_59_#_13_#_10_end.")),
              QStringLiteral("begin\r\n\tmess := 'a';\r\nend."));
}

} // namespace
