/*
 * Loads hook scripts by name from s_scripts, compiles them for the sandboxed interpreter and runs
 * them with the hook's JSON data, turning the globals the script leaves into a TScriptResult. Run
 * drives the path: load fetches and unescapes the newest text, the parameters are parsed as a JSON
 * object, compiled returns a cached program or compiles anew, and an Interpreter bound to the one
 * ScriptDatabase executes it under limits. order_parameters builds the JSON for BeforeOrderSave
 * from an order's header and lines, and objects_to_payment passes it to Run. Each failure is
 * logged through diag and ends as srError, which objects_to_payment treats as no objection.
 */
#include "TDM_SCRIPTS.h"

#include "AppContext.h"
#include "JsonRecord.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "script/ScriptDatabase.h"
#include "script/ScriptObjects.h"
#include "script/ScriptParser.h"
#include "sql_util.h"
#include "texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

// How long a compile error or a script's mess stays on screen before it closes, in milliseconds.
constexpr int kShownMs = 5000;

// Overload resolution on each field's type picks the format: doubles go through the general number
// format and ints through QString::number, so every field of order_parameters becomes text.
QString number(double v) { return texts::general_number(v); }
QString number(int v) { return QString::number(v); }

} // namespace

// One ScriptDatabase lives as long as this object and is handed to every run as the conn global.
TDM_SCRIPTS::TDM_SCRIPTS(AppContext& ctx) : ctx_(ctx), database_(std::make_unique<script::ScriptDatabase>(ctx)) {}

// Defined here, where ScriptDatabase is a complete type, because the unique_ptr member needs its
// full definition to delete it.
TDM_SCRIPTS::~TDM_SCRIPTS() = default;

QString TDM_SCRIPTS::unescape(const QString& stored)
{
    // Works on a copy because replace changes the string in place; only the pair #_13_#_10_
    // becomes CR LF, so a lone #_13_ or #_10_ stays as stored.
    QString text = stored;
    return text.replace(QLatin1String("#_13_#_10_"), QLatin1String("\r\n"))
        .replace(QLatin1String("#_39_"), QLatin1String("'"))
        .replace(QLatin1String("#_9_"), QLatin1String("\t"))
        .replace(QLatin1String("#_59_"), QLatin1String(";"));
}

script::Environment TDM_SCRIPTS::hook_environment()
{
    // Run sets json and conn and reads rez and mess by exactly these names, so a name changed here
    // must change there as well.
    script::Environment env;
    env.globals = {{QStringLiteral("json"), script::VarType::Obj, false},
                   {QStringLiteral("conn"), script::VarType::Obj, false},
                   {QStringLiteral("rez"), script::VarType::Bool, false},
                   {QStringLiteral("mess"), script::VarType::Str, false}};
    env.classes = {QStringLiteral("tfdquery")};
    return env;
}

bool TDM_SCRIPTS::load(const QString& name, QString& text)
{
    // When two rows share the latest edit time, the higher id wins.
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    // Several rows of one name: the one edited last.
    if (!sql::exec(q, QStringLiteral("SELECT script FROM s_scripts WHERE name = ? ORDER BY dtedit DESC, id DESC"), {name},
                   &error)) {
        ctx_.diag(QStringLiteral("Ошибка выполнения Script Run ") + error);
        return false;
    }
    // A name with no stored script is not logged; Run turns it into srError, so a missing hook
    // objects to nothing.
    if (!q.next())
        return false;
    text = unescape(q.value(0).toString());
    // Releases the result set so the connection keeps no open query after the text is taken.
    q.finish();
    return true;
}

std::shared_ptr<const script::Program> TDM_SCRIPTS::compiled(const QString& name, const QString& source)
{
    // The cache is keyed by hook name and keeps the source beside the program, so a changed stored
    // text misses and its entry is replaced; compile throws before insert, so a text that fails to
    // compile is never cached and is compiled again on each run.
    const auto found = compiled_.constFind(name);
    if (found != compiled_.constEnd() && found->source == source)
        return found->program;
    std::shared_ptr<const script::Program> program = script::compile(source, hook_environment());
    compiled_.insert(name, {source, program});
    return program;
}

TScriptResult TDM_SCRIPTS::Run(const QString& name, const QString& params)
{
    QString text;
    return Run(name, params, text);
}

TScriptResult TDM_SCRIPTS::Run(const QString& name, const QString& params, QString& text)
{
    // Cleared first so a caller never sees a previous run's text when this run fails early.
    text.clear();
    QString source;
    if (!load(name, source))
        return TScriptResult::srError;

    QJsonParseError parse_error{};
    // The parameters must be a JSON object: "[1,2]" parses but is not an object, and it ends as
    // srError just like malformed text.
    const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject()) {
        ctx_.diag(QStringLiteral("Ошибка выполнения Script Run параметры скрипта %1 не являются объектом JSON: %2")
                      .arg(name, parse_error.errorString()));
        return TScriptResult::srError;
    }

    std::shared_ptr<const script::Program> program;
    try {
        // A compile error is the only failure returned in text and shown to the user; runtime
        // failures below go only to the diagnostic log.
        program = compiled(name, source);
    } catch (const script::CompileError& e) {
        text = e.text();
        ctx_.diag(QStringLiteral("Ошибка компиляции скрипта ") + name + QStringLiteral(": ") + text);
        ctx_.port().show_message(text, MessageOptions::closing_after(kShownMs));
        return TScriptResult::srError;
    }

    try {
        // The run is bounded by limits and reads time through the program's clock; any class name
        // the script instantiates gets the query class.
        script::Interpreter in(*program, limits, [this] { return ctx_.clock().now(); });
        in.set_global(QStringLiteral("json"), script::json_value(doc.object()));
        in.set_global(QStringLiteral("conn"), script::connection_value(database_.get()));
        in.class_object = [](const QString&) { return script::query_class_value(); };
        in.run();
        // A true rez gives srYes and a false one srNo; a non-empty mess is both returned in text
        // and shown for kShownMs.
        const bool objection = in.global(QStringLiteral("rez")).as_bool();
        const QString mess = in.global(QStringLiteral("mess")).as_text();
        if (!mess.isEmpty()) {
            text = mess;
            ctx_.port().show_message(mess, MessageOptions::closing_after(kShownMs));
        }
        return objection ? TScriptResult::srYes : TScriptResult::srNo;
    } catch (const script::RuntimeError& e) {
        ctx_.diag(QStringLiteral("Ошибка выполнения Script Run ") + e.message());
    } catch (const script::LimitError& e) {
        ctx_.diag(QStringLiteral("Ошибка выполнения Script Run ") + e.message());
    } catch (const std::exception& e) {
        ctx_.diag(QStringLiteral("Ошибка выполнения Script Run ") + QString::fromUtf8(e.what()));
    }
    return TScriptResult::srError;
}

QString TDM_SCRIPTS::order_parameters(const order_header_struct& h, const QList<order_table_struct>& lines, int idap,
                                      int wpid)
{
    JsonRecord d;
    // Stored scripts read these keys by name, so each key keeps its spelling even where it differs
    // from the field, as clientid for client_id or quantity for count.
    d.add(QStringLiteral("id"), number(h.id))
        .add(QStringLiteral("parentid"), number(h.parent_id))
        .add(QStringLiteral("changeid"), number(h.change_id))
        .add(QStringLiteral("employeeid"), number(h.employee_id))
        .add(QStringLiteral("paymentid"), number(h.payment_id))
        .add(QStringLiteral("discountid"), number(h.discount_id))
        .add(QStringLiteral("type_price_id"), number(h.type_price_id))
        .add(QStringLiteral("type_price_id_old"), number(h.type_price_id_old))
        .add(QStringLiteral("use_position_discount"), number(h.use_position_discount))
        .add(QStringLiteral("use_sum_discount"), number(h.use_sum_discount))
        .add(QStringLiteral("use_Cumulative_Discount"), number(h.use_Cumulative_Discount))
        .add(QStringLiteral("sum_For_Cumulative_Discount"), number(h.sum_For_Cumulative_Discount))
        .add(QStringLiteral("full_sum"), number(h.full_sum))
        .add(QStringLiteral("dicount_itemid"), number(h.dicount_itemid))
        .add(QStringLiteral("item_dicount_percent"), number(h.item_dicount_percent))
        .add(QStringLiteral("item_service_percent"), number(h.item_service_percent))
        .add(QStringLiteral("sum_value"), number(h.sum_value))
        .add(QStringLiteral("use_certificates"), number(h.use_certificates))
        .add(QStringLiteral("certificate_id"), number(h.certificate_id))
        .add(QStringLiteral("certificate_sum"), number(h.certificate_sum))
        .add(QStringLiteral("t_certificate_id"), number(h.t_certificate_id))
        .add(QStringLiteral("clientid"), number(h.client_id))
        .add(QStringLiteral("objectid"), number(h.object_id))
        .add(QStringLiteral("guestcount"), number(h.guest_count))
        .add(QStringLiteral("printed"), number(h.printed))
        .add(QStringLiteral("closed"), number(h.closed))
        .add(QStringLiteral("servicepercent"), number(h.service_percent))
        .add(QStringLiteral("discountpercent"), number(h.discount_percent))
        .add(QStringLiteral("old_discount"), number(h.old_discount))
        .add(QStringLiteral("old_service"), number(h.old_service))
        .add(QStringLiteral("servicesum"), number(h.service_sum))
        .add(QStringLiteral("discountsum"), number(h.discount_sum))
        .add(QStringLiteral("totalsum"), number(h.total_sum))
        .add(QStringLiteral("sumfromclient"), number(h.sum_from_client))
        .add(QStringLiteral("idautomated_point"), number(idap))
        .add(QStringLiteral("wpid"), number(wpid))
        .add(QStringLiteral("note"), h.note)
        .add(QStringLiteral("gift_count"), number(h.gift_count));
    // Each line becomes its own object text, joined with commas below.
    QStringList items;
    items.reserve(lines.size());
    for (const order_table_struct& l : lines) {
        JsonRecord t;
        t.add(QStringLiteral("pos_id"), number(l.pos_id))
            .add(QStringLiteral("itemid"), number(l.item_id))
            .add(QStringLiteral("parentid"), number(l.parent_id))
            .add(QStringLiteral("parent_itemid_combo"), number(l.parent_itemid_combo))
            .add(QStringLiteral("division_id"), number(l.division_id))
            .add(QStringLiteral("printed"), number(l.printed))
            .add(QStringLiteral("item_name"), l.item_name)
            .add(QStringLiteral("prot_item_name"), l.prot_item_name)
            .add(QStringLiteral("quantity"), number(l.count))
            .add(QStringLiteral("price"), number(l.price))
            .add(QStringLiteral("sum"), number(l.sum))
            .add(QStringLiteral("new_service"), number(l.new_service))
            .add(QStringLiteral("service_percent"), number(l.service_percent))
            .add(QStringLiteral("servicesum"), number(l.service_sum))
            .add(QStringLiteral("new_discount"), number(l.new_discount))
            .add(QStringLiteral("discount_percent"), number(l.discount_percent))
            .add(QStringLiteral("discountsum"), number(l.discount_sum))
            .add(QStringLiteral("old_discount"), number(l.old_discount))
            .add(QStringLiteral("old_service"), number(l.old_service))
            .add(QStringLiteral("salesum"), number(l.sale_sum))
            .add(QStringLiteral("status"), number(l.status))
            .add(QStringLiteral("temp"), number(l.temp))
            .add(QStringLiteral("temp_status"), number(l.temp_status))
            .add(QStringLiteral("weight"), number(l.weight))
            .add(QStringLiteral("note"), l.note)
            .add(QStringLiteral("complex"), number(l.complex))
            .add(QStringLiteral("certificate_id"), number(l.certificate_id))
            .add(QStringLiteral("source_return_table_pos_id"), number(l.source_return_table_pos_id))
            .add(QStringLiteral("gift_level_id"), number(l.gift_level_id))
            .add(QStringLiteral("remain_count"), number(l.remain_count))
            .add(QStringLiteral("isservice"), number(l.isservice))
            .add(QStringLiteral("isdish"), number(l.isdish))
            .add(QStringLiteral("tarif_id"), number(l.tarif_id))
            .add(QStringLiteral("object_id"), number(l.object_id))
            .add(QStringLiteral("measure_id"), number(l.measure_id))
            .add(QStringLiteral("coocked"), number(l.coocked));
        items.push_back(t.text());
    }
    // The outer object is joined by hand: two lines give
    // {"d_order":{...},"t_order":[{...},{...}]}, and no lines give an empty t_order array.
    return QStringLiteral("{\"d_order\":") + d.text() + QStringLiteral(",\"t_order\":[") + items.join(QLatin1Char(','))
        + QStringLiteral("]}");
}

bool TDM_SCRIPTS::objects_to_payment(const order_header_struct& header, const QList<order_table_struct>& lines)
{
    QString params;
    try {
        // A thrown exception while building the parameters is logged and counts as no objection,
        // so the payment goes on.
        params = order_parameters(header, lines, ctx_.run().idap, ctx_.run().wpid);
    } catch (const std::exception& e) {
        ctx_.diag(QStringLiteral("Ошибка выполнения CallScript ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Only srYes objects; srNo and srError both let the payment start.
    return Run(QStringLiteral("BeforeOrderSave"), params) == TScriptResult::srYes;
}
