// The hook scripts as the till runs them: read from s_scripts, given the
// order, answering REZ and mess; their read-only connection on both
// engines; and the sales screen's payment that a script may refuse.
#include "PaymentFixture.h"

#include "MenuCache.h"
#include "SalesLogic.h"
#include "TDM_BASE.h"
#include "TDM_SCRIPTS.h"
#include "UserPort.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The text as the back office stores it.
QString escaped(QString text)
{
    // Replaces each CRLF pair, apostrophe, tab and semicolon with its #_code_ marker, and a lone
    // LF stays as it is. No marker contains any of the four characters, so a later call never
    // rewrites an earlier marker. For example, "True;\r\n\tmess := '" becomes
    // "True#_59_#_13_#_10_#_9_mess := #_39_".
    return text.replace(QLatin1String("\r\n"), QLatin1String("#_13_#_10_"))
        .replace(QLatin1Char('\''), QLatin1String("#_39_"))
        .replace(QLatin1Char('\t'), QLatin1String("#_9_"))
        .replace(QLatin1Char(';'), QLatin1String("#_59_"));
}

// Fixture that adds a TDM_SCRIPTS on the payment fixture's context. Its helpers write rows
// straight into s_scripts and read back the diagnostic log and the message port that the base
// fixture provides.
class ScriptHookTest : public PaymentTest
{
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // Returns early when the base setup skipped or failed, so no TDM_SCRIPTS is built on a
        // context that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        scripts = std::make_unique<TDM_SCRIPTS>(ctx());
    }
    void TearDown() override
    {
        // Releases scripts before the base teardown, in the reverse order of SetUp.
        scripts.reset();
        PaymentTest::TearDown();
    }

    void store(const QString& name, const QString& text, const QString& dtedit = QStringLiteral("2026-12-01 10:00:00"))
    {
        // ++last_id gives each row a fresh id within one test, even after rows have been deleted.
        // The text goes through escaped(), so it lands in the stored form that the loader has to
        // undo.
        exec("INSERT INTO s_scripts (id, name, script, dtedit) VALUES (?, ?, ?, ?)", {++last_id, name, escaped(text), dtedit});
    }
    // Stores text as the only BeforeOrderSave script and runs it. The default parameters are an
    // order with an empty header object and no lines. The answer text is copied out only when
    // shown is given.
    TScriptResult run(const QString& text, QString* shown = nullptr,
                      const QString& params = QStringLiteral(R"({"d_order":{},"t_order":[]})"))
    {
        // Clearing the table first keeps rows from earlier calls, including rows with a later
        // dtedit, from being picked instead.
        exec("DELETE FROM s_scripts");
        store(QStringLiteral("BeforeOrderSave"), text);
        QString answer;
        const TScriptResult r = scripts->Run(QStringLiteral("BeforeOrderSave"), params, answer);
        if (shown)
            *shown = answer;
        return r;
    }
    // Returns true as soon as one diagnostic log line contains fragment. This lets a test match
    // part of a message, such as its text without the position suffix.
    bool logged(const QString& fragment) const
    {
        for (const QString& line : const_cast<ScriptHookTest*>(this)->ctx().diag_log().lines())
            if (line.contains(fragment))
                return true;
        return false;
    }
    // Three orders, two of them of client 5.
    void orders_of_client()
    {
        // Creates three printed orders, each with one line totalling 100, and moves the first two
        // to client 5. Client 5 then has 2 orders summing 200, and all three orders keep totalsum
        // 100.
        for (int i = 0; i < 3; ++i) {
            const int id = printed_order({{1, 1, 100}});
            if (i < 2)
                exec("UPDATE d_order SET clientid = 5 WHERE id = ?", {id});
        }
    }

    // Built per test in SetUp. ScriptPaymentTest hands the raw pointer to payment, so it must
    // outlive every use there.
    std::unique_ptr<TDM_SCRIPTS> scripts;
    // Id of the last row stored in s_scripts; it starts at 0 for each test object.
    int last_id = 0;
};

// With no stored row, Run reports srError and shows nothing. An empty script gives srNo with empty
// text. A script that sets REZ gives srYes, and its mess is shown with a 5000 ms auto close.
TEST_P(ScriptHookTest, AnswersAsTheStoredScriptSays)
{
    QString text;
    EXPECT_EQ(scripts->Run(QStringLiteral("BeforeOrderSave"), QStringLiteral("{}"), text), TScriptResult::srError);
    EXPECT_TRUE(port().shown().isEmpty()); // no script: nothing to say

    EXPECT_EQ(run(QStringLiteral("begin end."), &text), TScriptResult::srNo);
    EXPECT_EQ(text, QString());

    EXPECT_EQ(run(QStringLiteral("begin\r\n\tREZ := True;\r\n\tmess := 'Стоп';\r\nend."), &text), TScriptResult::srYes);
    EXPECT_EQ(text, QStringLiteral("Стоп"));
    EXPECT_EQ(port().shown().last(), QStringLiteral("Стоп"));
    EXPECT_EQ(port().last_message_options().auto_close_ms, 5000);

    // Stored escaped: apostrophes, line breaks, tabs and semicolons come back.
    const QVariant stored = value("SELECT script FROM s_scripts");
    // The CRLF, apostrophe, tab and semicolon around "True;\r\n\tmess := '" each became a marker.
    // So the row is stored escaped, while the answer above came back unescaped.
    EXPECT_TRUE(stored.toString().contains(QStringLiteral("#_59_#_13_#_10_#_9_mess := #_39_")));

    // Several rows of one name: the one edited last.
    exec("DELETE FROM s_scripts");
    // The rows are stored in reverse order of their dtedit, so picking by insertion order or by id
    // would return "old".
    store(QStringLiteral("BeforeOrderSave"), QStringLiteral("begin mess := 'new'; end."), QStringLiteral("2026-12-10 10:00:00"));
    store(QStringLiteral("BeforeOrderSave"), QStringLiteral("begin mess := 'old'; end."), QStringLiteral("2026-12-01 10:00:00"));
    // REZ is never set, so the result is srNo even though mess carries text.
    EXPECT_EQ(scripts->Run(QStringLiteral("BeforeOrderSave"), QStringLiteral("{}"), text), TScriptResult::srNo);
    EXPECT_EQ(text, QStringLiteral("new"));

    // The other hook's answer is the caller's to ignore: the record is saved anyway.
    store(QStringLiteral("BeforeJournalRecordSave"), QStringLiteral("begin REZ := True; end."));
    // The two-argument Run discards the answer text, and only the result is checked. The earlier
    // BeforeOrderSave row is still stored, so the row is chosen by name.
    EXPECT_EQ(scripts->Run(QStringLiteral("BeforeJournalRecordSave"), QStringLiteral(R"({"note":"x"})")), TScriptResult::srYes);
}

// Every failure here, at compile time or at run time, ends in srError, which the payment test
// below shows does not block. A compile error is also shown to the cashier with its line and
// column.
TEST_P(ScriptHookTest, BrokenScriptsGiveAnErrorThatObjectsToNothing)
{
    QString text;
    EXPECT_EQ(run(QStringLiteral("begin\r\n  REZ := ;\r\nend."), &text), TScriptResult::srError);
    EXPECT_EQ(text, QStringLiteral("Ожидалось выражение, найдено ';' at 2:10"));
    EXPECT_EQ(port().shown().last(), text);
    EXPECT_EQ(port().last_message_options().auto_close_ms, 5000);

    const struct
    {
        const char* script;
        const char* logged;
    } failing[] = {
        {"begin mess := json.Values['nope'].Value; end.", "Ошибка выполнения Script Run Обращение к nil: .value at 1:7"},
        {"var x: Integer; begin x := 1 div x; end.", "Ошибка выполнения Script Run Деление на ноль at 1:23"},
        {"var x: Integer; begin REZ := True; x := StrToInt('x'); end.", "Ошибка выполнения Script Run 'x' не является целым числом"},
        {"begin REZ := True; try while True do; except end; end.", "Ошибка выполнения Script Run Скрипт превысил лимит"},
    };
    // These run-time failures are only logged, each under the run-time prefix. The third script
    // sets REZ before failing, and the fourth loops inside try. Both still give srError, because
    // the error outweighs REZ and the step limit is not caught by except.
    for (const auto& f : failing) {
        EXPECT_EQ(run(QString::fromUtf8(f.script)), TScriptResult::srError) << f.script;
        EXPECT_TRUE(logged(QString::fromUtf8(f.logged))) << f.logged;
    }
    // Parameters that are not a JSON object: nothing runs.
    EXPECT_EQ(run(QStringLiteral("begin REZ := True; end."), nullptr, QStringLiteral("{\"d_order\":")), TScriptResult::srError);
}

TEST_P(ScriptHookTest, ConnReadsTheDatabase)
{
    orders_of_client();
    QString text;
    // Counts and sums client 5's orders through conn, taking the client id from the order header
    // in the parameters. FieldByName('S') matches the alias s, so field lookup ignores case. With
    // two orders of 100, mess becomes "2 200" and REZ becomes true.
    const TScriptResult r = run(QStringLiteral(
                                    "var q: TFDQuery;\n"
                                    "begin\n"
                                    "  q := TFDQuery.Create(nil);\n"
                                    "  try\n"
                                    "    q.Connection := conn;\n"
                                    "    q.SQL.Text := 'SELECT COUNT(*) AS n, SUM(totalsum) AS s FROM d_order WHERE clientid = :c';\n"
                                    "    q.ParamByName('c').Value := JSONToObj(json.Values['d_order']).Values['clientid'].Value;\n"
                                    "    q.Open;\n"
                                    "    while not q.Eof do begin\n"
                                    "      mess := q.FieldByName('n').AsString + ' ' + FloatToStr(q.FieldByName('S').AsFloat);\n"
                                    "      REZ := q.FieldByName('n').AsInteger > 1;\n"
                                    "      q.Next;\n"
                                    "    end;\n"
                                    "    q.Close;\n"
                                    "  finally\n"
                                    "    q.Free;\n"
                                    "  end;\n"
                                    "end."),
                                &text, QStringLiteral(R"({"d_order":{"clientid":"5"},"t_order":[]})"));
    // On failure, prints the whole diagnostic log to show why the script failed.
    EXPECT_EQ(r, TScriptResult::srYes) << ctx().diag_log().lines().join('\n').toStdString();
    EXPECT_EQ(text, QStringLiteral("2 200"));
}

// Conn refuses each hostile statement with an error the script's except cannot swallow, so REZ is
// never set and every run is srError. Afterwards the orders are unchanged and conn can still read.
TEST_P(ScriptHookTest, ConnCannotChangeTheDatabaseNorHangIt)
{
    orders_of_client();
    // %1 is the statement inside a Pascal string literal, so its own quotes are written doubled,
    // as in the ATTACH row. %2 is the query method to call.
    const QString query = QStringLiteral(
        "var q: TFDQuery;\n"
        "begin\n"
        "  q := TFDQuery.Create(nil);\n"
        "  q.Connection := conn;\n"
        "  try\n"
        "    q.SQL.Text := '%1';\n"
        "    q.%2;\n"
        "  except\n"
        "    REZ := True;\n"
        "  end;\n"
        "end.");
    const struct
    {
        const char* statement;
        const char* action;
        const char* logged;
    } hostile[] = {
        {"UPDATE d_order SET totalsum = 0", "Open", "только чтение базы: разрешены только запросы SELECT"},
        {"SELECT 1; DELETE FROM d_order", "Open", "только чтение базы: больше одного запроса"},
        {"SELECT 1; SELECT 2", "Open", "только чтение базы: больше одного запроса"},
        {"ATTACH DATABASE ''x.db'' AS x", "Open", "только чтение базы: разрешены только запросы SELECT"},
        {"SELECT totalsum FROM d_order FOR UPDATE", "Open", "только чтение базы: запрещено: UPDATE"},
        {"SELECT totalsum INTO @x FROM d_order", "Open", "только чтение базы: запрещено: INTO"},
        {"DELETE FROM d_order", "ExecSQL", "запрещено изменять базу (ExecSQL)"},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c", "Open",
         "Запрос скрипта выполнялся дольше"},
    };
    // The recursive CTE never ends, so the query time limit stops it rather than the text check.
    for (const auto& h : hostile) {
        EXPECT_EQ(run(query.arg(QString::fromUtf8(h.statement), QString::fromUtf8(h.action))), TScriptResult::srError) << h.statement;
        EXPECT_TRUE(logged(QString::fromUtf8(h.logged))) << h.statement << "\n"
                                                         << ctx().diag_log().lines().join('\n').toStdString();
    }
    // Three orders of 100 each remain, so neither the DELETE nor the UPDATE reached the table.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order").toInt(), 3);
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE totalsum = 100").toInt(), 3);
    // The connection still reads after all that.
    EXPECT_EQ(run(query.arg(QStringLiteral("SELECT COUNT(*) AS n FROM d_order"), QStringLiteral("Open"))), TScriptResult::srNo);
}

// These statements pass the text check and are refused by the connection itself. The expected log
// message is the same on both engines.
TEST_P(ScriptHookTest, TheEngineRefusesWhatTheTextCheckCannotSee)
{
    orders_of_client();
    // A quoted function name (SQLite) and a stored function that writes
    // (MariaDB) look like plain reads; the connection itself refuses them.
    QString statement = QStringLiteral("SELECT \"load_extension\"(''/tmp/x'') AS n");
    // On MariaDB, a stored function that updates d_order is created first, so a plain-looking
    // SELECT would write through it.
    if (mysql()) {
        exec("CREATE FUNCTION zero_totals() RETURNS INT MODIFIES SQL DATA "
             "BEGIN UPDATE d_order SET totalsum = 0; RETURN 1; END");
        statement = QStringLiteral("SELECT zero_totals() AS n");
    }
    EXPECT_EQ(run(QStringLiteral("var q: TFDQuery; begin q := TFDQuery.Create(nil); q.Connection := conn;"
                                 " q.SQL.Text := '%1'; try q.Open; except end; end.")
                      .arg(statement)),
              TScriptResult::srError);
    // Matched as a substring, so any engine-specific detail after the message does not matter.
    EXPECT_TRUE(logged(QStringLiteral("Ошибка выполнения Script Run Скриптам разрешено только чтение базы")))
        << ctx().diag_log().lines().join('\n').toStdString();
    // All three totals are still 100, so no update from the refused statement persisted.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE totalsum = 100").toInt(), 3);
}

// order_parameters renders the header and the lines as one compact JSON line. All values are
// strings and the keys keep a fixed order, with 38 header keys and 36 keys per line.
TEST_P(ScriptHookTest, OrderParametersAreOneLineOfStringsInOrder)
{
    order_header_struct h = header();
    h.id = 12;
    h.total_sum = 250.5;
    // The note holds a double quote, a backslash and a newline, the three characters that JSON
    // must escape.
    h.note = QStringLiteral("Стол \"у окна\"\\\nбез лука");
    order_table_struct l = line(2, 1.5, 150);
    // 3 is the value reported below as idautomated_point. The lines keep the order in which they
    // were passed.
    const QString params = TDM_SCRIPTS::order_parameters(h, {l, line(1, 2, 100)}, 3, 4);
    EXPECT_FALSE(params.contains(QLatin1Char('\n')));
    const QJsonObject o = QJsonDocument::fromJson(params.toUtf8()).object();
    const QJsonObject d = o.value(QStringLiteral("d_order")).toObject();
    EXPECT_EQ(d.keys().size(), 38);
    EXPECT_EQ(o.value(QStringLiteral("t_order")).toArray().size(), 2);
    EXPECT_EQ(o.value(QStringLiteral("t_order")).toArray().at(0).toObject().keys().size(), 36);
    // Numbers are written as strings, so 250.5 becomes "250.5" and scripts convert it with
    // StrToFloat.
    EXPECT_EQ(d.value(QStringLiteral("totalsum")).toString(), QStringLiteral("250.5"));
    EXPECT_EQ(d.value(QStringLiteral("idautomated_point")).toString(), QStringLiteral("3"));
    EXPECT_TRUE(d.contains(QStringLiteral("dicount_itemid")));
    EXPECT_TRUE(params.startsWith(QStringLiteral(R"({"d_order":{"id":"12","parentid":)")));
    EXPECT_TRUE(params.contains(QStringLiteral(R"("note":"Стол \"у окна\"\\\nбез лука","gift_count":"0"},"t_order":[{"pos_id":)")));
    EXPECT_TRUE(params.endsWith(QStringLiteral(R"("measure_id":"0","coocked":"0"}]})")));

    // The note reaches the script exactly.
    QString text;
    // Reading the note back through the script's JSON accessors gives the original text, with its
    // newline restored.
    EXPECT_EQ(run(QStringLiteral("begin mess := json.Values['d_order'].Values['note'].Value; end."), &text, params),
              TScriptResult::srNo);
    EXPECT_EQ(text, h.note);
}

// Runs this suite on both engines, and mysql() tells a test which engine it is on.
ZERIMO_ON_BOTH_ENGINES(ScriptHookTest);

// The sales screen's payment asks "BeforeOrderSave" first.
class ScriptPaymentTest : public ScriptHookTest
{
protected:
    // Points payment->scripts at this fixture's TDM_SCRIPTS, so pay_sales_order consults the
    // stored BeforeOrderSave script. The menu cache must be filled before SalesLogic is built over
    // it, and the ASSERT ends setup if it is not.
    void SetUp() override
    {
        ScriptHookTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx().run().interface_code = 4;
        payment->scripts = scripts.get();
        cache = std::make_unique<MenuCache>(ctx(), ctx().workplace());
        ASSERT_TRUE(cache->FillMemoryMenu());
        sales = std::make_unique<SalesLogic>(ctx(), *cache, *work);
        sales->init_form();
    }
    // Clicks the first menu entry with that name the given number of times. Each click on an item
    // adds a line, so 21 taps of Кофе make 21 lines. A name that is not on the page fails the
    // test.
    void tap(const QString& name, int times = 1)
    {
        for (int i = 0; i < sales->menu_store.size(); ++i)
            if (sales->menu_store.at(i).name == name) {
                for (int n = 0; n < times; ++n)
                    sales->menuClick(i);
                return;
            }
        FAIL() << name.toStdString() << " is not on the page";
    }

    // The house rule: no more than 20 of one item in an order.
    static QString house_rule()
    {
        // For each line, sums the quantity of every line with the same itemid. The first item
        // whose total exceeds 20 sets REZ, with a message naming that item, and exits. For
        // example, 21 lines of one item at quantity 1 total 21, which is over 20, while 20 lines
        // total 20 and pass.
        return QStringLiteral(
            "function Item(lines: TJSONArray; i: Integer; name: string): string;\n"
            "begin\n"
            "  Result := JSONToObj(lines.Items[i]).Values[name].Value;\n"
            "end;\n"
            "var lines: TJSONArray; i, j: Integer; count: Double;\n"
            "begin\n"
            "  lines := JSONToArr(json.Values['t_order']);\n"
            "  for i := 0 to lines.Count - 1 do begin\n"
            "    count := 0;\n"
            "    for j := 0 to lines.Count - 1 do\n"
            "      if Item(lines, j, 'itemid') = Item(lines, i, 'itemid') then\n"
            "        count := count + StrToFloat(Item(lines, j, 'quantity'));\n"
            "    if count > 20 then begin\n"
            "      REZ := True;\n"
            "      mess := 'Не больше 20 штук: ' + Item(lines, i, 'prot_item_name');\n"
            "      exit;\n"
            "    end;\n"
            "  end;\n"
            "end.");
    }

    // Owned here and built in SetUp. sales is built over *cache, and cache is declared first, so
    // cache is destroyed after sales.
    std::unique_ptr<MenuCache> cache;
    std::unique_ptr<SalesLogic> sales;
};

// The objection stops payment before the pay form opens, before the order is closed in the
// database and before the fiscal sale. The header stays open, so the order can still be edited.
TEST_P(ScriptPaymentTest, ObjectionStopsThePaymentAndLeavesTheOrderEditable)
{
    store(QStringLiteral("BeforeOrderSave"), house_rule());
    tap("Напитки");
    tap("Кофе", 21);
    ASSERT_EQ(sales->lines.size(), 21);
    script_cash("5000");
    EXPECT_FALSE(payment->pay_sales_order(*sales));
    EXPECT_EQ(port().shown().last(), QStringLiteral("Не больше 20 штук: Кофе"));
    EXPECT_EQ(dialogs.pay_forms, 0); // the payment never started
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE closed = 1").toInt(), 0);
    EXPECT_EQ(fiscal.sales, QList<int>{});
    EXPECT_EQ(sales->header.closed, 0);

    // Editable: one less and the same script lets it be paid.
    sales->lines.removeLast();
    work->recalc_order(sales->header, sales->lines);
    EXPECT_TRUE(payment->pay_sales_order(*sales)) << port().shown().join("|").toStdString();
    EXPECT_EQ(value("SELECT closed FROM d_order WHERE id = ?", {sales->header.id}).toInt(), 1);
}

TEST_P(ScriptPaymentTest, BrokenOrHostileScriptsNeverBlockThePayment)
{
    // Each script fails to compile, loops forever, recurses without end or tries ExecSQL. All of
    // them end in srError, so every payment goes through and no total is zeroed.
    orders_of_client();
    const int closed_before = value("SELECT COUNT(*) FROM d_order WHERE closed = 1").toInt();
    const QString hostile[] = {
        QStringLiteral("begin REZ := ; end."),
        QStringLiteral("begin REZ := True; while True do; end."),
        QStringLiteral("procedure P; begin P; end; begin REZ := True; P; end."),
        QStringLiteral("var q: TFDQuery; begin REZ := True; q := TFDQuery.Create(nil); q.Connection := conn;"
                       " q.SQL.Text := 'UPDATE d_order SET totalsum = 0'; q.ExecSQL; end."),
    };
    // Counts the payments made, so the number of closed orders can be compared with the count
    // taken before the loop.
    int paid = 0;
    for (const QString& script : hostile) {
        exec("DELETE FROM s_scripts");
        store(QStringLiteral("BeforeOrderSave"), script);
        // Restarts the sales screen before each script, so each pass pays its own Чай order.
        sales->init_form();
        tap("Напитки");
        tap("Чай");
        script_cash("100");
        EXPECT_TRUE(payment->pay_sales_order(*sales)) << script.toStdString();
        paid += 1;
    }
    // Closed orders grew by exactly one per script, and the ExecSQL update never zeroed a total.
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE closed = 1").toInt(), closed_before + paid);
    EXPECT_EQ(value("SELECT COUNT(*) FROM d_order WHERE totalsum = 0").toInt(), 0);
}

ZERIMO_ON_BOTH_ENGINES(ScriptPaymentTest);

} // namespace
