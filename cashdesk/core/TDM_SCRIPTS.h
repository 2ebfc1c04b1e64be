#pragma once

#include "order_structs.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptParser.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

class AppContext;
namespace script { class ScriptDatabase; }

// The answer of a hook script. REZ true is an objection (srYes); srError
// (no script, a script that does not compile or fails) objects to nothing.
// srExit is part of the numbering and is given by no run.
enum class TScriptResult { srYes = 0, srNo = 1, srError = 2, srExit = 3 };

// The account's hook scripts (table s_scripts, by hook name) and their runs
// in the sandboxed interpreter: a script sees `json` (the hook's data),
// `conn` (a read-only connection), and sets `REZ` and `mess`. A script can
// never block a till: its steps, depth, strings, time and database access
// are bounded, and any failure is logged and gives srError. UI thread.
//
// Hooks: "BeforeOrderSave" before the sales screen's payment (srYes stops
// it); "BeforeJournalRecordSave" before a booking is saved (its answer
// changes nothing).
class TDM_SCRIPTS
{
public:
    explicit TDM_SCRIPTS(AppContext& ctx);
    ~TDM_SCRIPTS();

    TScriptResult Run(const QString& name, const QString& params);
    // Also gives the text shown: the script's `mess`, or the compile error.
    TScriptResult Run(const QString& name, const QString& params, QString& text);

    // "BeforeOrderSave" over the order on the sales screen; true when the
    // script objects and the payment must not start.
    bool objects_to_payment(const order_header_struct& header, const QList<order_table_struct>& lines);

    // The order as the hook gets it: {"d_order":{...},"t_order":[...]}, every
    // value a JSON string, on one line.
    static QString order_parameters(const order_header_struct& header, const QList<order_table_struct>& lines, int idap,
                                    int wpid);
    // What every hook script sees: json, conn, REZ, mess and the query class.
    static script::Environment hook_environment();
    // The stored text of a script with its four escapes undone.
    static QString unescape(const QString& stored);

    // What one run may spend (tests lower it).
    script::Limits limits;

private:
    // The newest stored text of the hook, or empty.
    bool load(const QString& name, QString& text);

    // The compiled script of a hook name, kept while its text stays the same.
    struct Compiled
    {
        QString source;
        std::shared_ptr<const script::Program> program;
    };
    // The compiled form of `source`; throws CompileError.
    std::shared_ptr<const script::Program> compiled(const QString& name, const QString& source);

    AppContext& ctx_;
    std::unique_ptr<script::ScriptDatabase> database_;
    QHash<QString, Compiled> compiled_;
};
