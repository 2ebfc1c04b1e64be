/*
 * Benchmarks the before-order-save script hook against the same house rule written in C++, then
 * checks that a runaway script is stopped within its step budget. hook_benchmark stores the script
 * as BeforeOrderSave in s_scripts, seeds earlier orders and builds a 50-line order. compare() then
 * times twenty hook calls through TDM_SCRIPTS against twenty rule_in_cpp calls on the text
 * order_parameters builds. Each side counts the runs that raised no objection, so both must report
 * 20. Next the script becomes an endless loop whose Run must answer srError, timed against a bare
 * loop of limits.steps additions.
 */
#include "bench_menu_seed.h"
#include "bench_util.h"

#include "TDM_SCRIPTS.h"
#include "order_structs.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A house rule of about 40 lines: the order's lines summed per item and
// per order, a line count, and one query (the client's earlier orders).
const char* const kScript = R"(// Правила дома
const MaxOfOneItem = 20;
      MaxLines = 80;
function Field(lines: TJSONArray; i: Integer; name: string): string;
begin
  Result := JSONToObj(lines.Items[i]).Values[name].Value;
end;
var lines: TJSONArray;
    i, j, earlier: Integer;
    count, total: Double;
    q: TFDQuery;
begin
  lines := JSONToArr(json.Values['t_order']);
  if lines.Count > MaxLines then begin
    REZ := True;
    mess := 'Слишком много строк';
    exit;
  end;
  total := 0;
  for i := 0 to lines.Count - 1 do begin
    count := 0;
    for j := 0 to lines.Count - 1 do
      if Field(lines, j, 'itemid') = Field(lines, i, 'itemid') then
        count := count + StrToFloat(Field(lines, j, 'quantity'));
    if count > MaxOfOneItem then begin
      REZ := True;
      mess := 'Не больше 20 штук: ' + Field(lines, i, 'prot_item_name');
    end;
    total := total + StrToFloat(Field(lines, i, 'sum'));
  end;
  q := TFDQuery.Create(nil);
  q.Connection := conn;
  q.SQL.Text := 'SELECT COUNT(*) AS n FROM d_order WHERE clientid = :c';
  q.ParamByName('c').Value := json.Values['d_order'].Values['clientid'].Value;
  q.Open;
  earlier := q.FieldByName('n').AsInteger;
  q.Free;
  if (earlier = 0) and (total > 100000) then REZ := True;
end.)";

// The same rule in C++ over the same parameter text and the same query.
bool rule_in_cpp(const QString& params, const QSqlDatabase& db)
{
    // Malformed text gives an empty object and then an empty array, so the loops add nothing and
    // only the earlier-orders query can decide.
    const QJsonObject o = QJsonDocument::fromJson(params.toUtf8()).object();
    const QJsonArray lines = o.value(QStringLiteral("t_order")).toArray();
    if (lines.size() > 80)
        return true;
    bool objection = false;
    double total = 0;
    // As in the script, every line re-sums all lines of its item: 50 lines cost 2 500 comparisons
    // per call on both sides.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = lines.at(i).toObject();
        double count = 0;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const QJsonObject other = lines.at(j).toObject();
            if (other.value(QStringLiteral("itemid")).toString() == line.value(QStringLiteral("itemid")).toString())
                count += texts::parse_decimal(other.value(QStringLiteral("quantity")).toString());
        }
        // Unlike the script's early exit on too many lines, an over-limit item only sets the flag,
        // so the loop continues and the query still runs.
        if (count > 20)
            objection = true;
        total += texts::parse_decimal(line.value(QStringLiteral("sum")).toString());
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) AS n FROM d_order WHERE clientid = ?"));
    q.addBindValue(o.value(QStringLiteral("d_order")).toObject().value(QStringLiteral("clientid")).toString());
    // side_failed throws, and compare() reports that the baseline failed in that round.
    if (!q.exec() || !q.next())
        side_failed(QStringLiteral("the query failed: ") + q.lastError().text());
    const qint64 earlier = q.value(0).toLongLong();
    q.finish();
    return objection || (earlier == 0 && total > 100000);
}

void hook_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    AppContext& ctx = *station.ctx;
    const QSqlDatabase db = ctx.base().dbConnect();
    load_schema(db, mysql ? "mysql" : "sqlite");
    QString stored = QString::fromUtf8(kScript);
    // Quotes and semicolons are stored as #_39_ and #_59_, the same form the later UPDATE writes
    // its script in.
    stored.replace(QLatin1Char('\''), QLatin1String("#_39_")).replace(QLatin1Char(';'), QLatin1String("#_59_"));
    sql::exec(db, "INSERT INTO s_scripts (id, name, script, dtedit) VALUES (1, 'BeforeOrderSave', ?, NOW())", {stored});
    // Client ids cycle 1, 2, 3, 0, so the header's client 3 has five earlier orders (ids 3, 7, 11,
    // 15, 19), and the first-order total rule cannot fire.
    for (int i = 1; i <= 20; ++i)
        sql::exec(db, "INSERT INTO d_order (id, clientid, totalsum) VALUES (?, ?, 100)", {i, i % 4});

    order_header_struct header;
    header.client_id = 3;
    header.note = QStringLiteral("Стол у окна");
    QList<order_table_struct> lines;
    // Item ids 100 to 116 each recur at most three times, with counts of 1 to 3, so no item passes
    // 9 pieces and no run should object.
    for (int i = 0; i < 50; ++i) {
        order_table_struct l;
        l.pos_id = i + 1;
        l.item_id = 100 + i % 17;
        l.item_name = l.prot_item_name = QStringLiteral("Товар %1").arg(l.item_id);
        l.count = 1 + i % 3;
        l.price = 150;
        l.sum = l.sale_sum = l.count * l.price;
        lines.append(l);
    }
    TDM_SCRIPTS scripts(ctx);
    qint64 ours_runs = 0, base_runs = 0;
    BenchResult result;
    const QString name = QStringLiteral("before_order_save_hook_50_lines_vs_cpp_") + station.engine();
    const int runs = 20;
    if (!compare(name, runs,
                 {[&] { ours_runs = 0; },
                  [&] {
                      for (int r = 0; r < runs; ++r)
                          if (!scripts.objects_to_payment(header, lines))
                              ++ours_runs;
                  },
                  [&] { return ours_runs; }},
                 {[&] { base_runs = 0; },
                  [&] {
                      for (int r = 0; r < runs; ++r)
                          if (!rule_in_cpp(TDM_SCRIPTS::order_parameters(header, lines, 1, 1), db))
                              ++base_runs;
                  },
                  [&] { return base_runs; }},
                 7, &result))
        return;
    // One hook is a twentieth of a round: under 5 ms each.
    bench_check_target(name, result, 3.0, 5.0 * runs);

    // A runaway script spends its whole budget quickly.
    sql::exec(db, "UPDATE s_scripts SET script = 'begin while True do#_59_ end.'");
    qint64 refused = 0;
    BenchResult spent;
    const QString budget = QStringLiteral("runaway_script_budget_vs_cpp_loop_") + station.engine();
    // Because sink is volatile, the baseline loop cannot be optimised away.
    volatile qint64 sink = 0;
    if (!compare(budget, 1,
                 {[&] { refused = 0; },
                  [&] { refused = scripts.Run(QStringLiteral("BeforeOrderSave"), QStringLiteral("{}")) == TScriptResult::srError; },
                  [&] { return refused; }},
                 {{},
                  [&] {
                      // The baseline pays for as many bare steps as the script's budget allows; an
                      // expected work of 1 means the hook must refuse in every round.
                      for (qint64 i = 0; i < scripts.limits.steps; ++i)
                          sink = sink + i;
                  },
                  [] { return qint64(1); }},
                 5, &spent))
        return;
    // A ratio limit of 1e9 sets the ratio aside, so only the median time, under one second,
    // counts.
    bench_check_target(budget, spent, 1e9, 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The terminate handler uses this name when a failure escapes compare().
    QCoreApplication::setApplicationName(QStringLiteral("bench_scripts"));
    for (const bool mysql : bench_engines_mysql())
        hook_benchmark(mysql);
    return bench_exit_code();
}
