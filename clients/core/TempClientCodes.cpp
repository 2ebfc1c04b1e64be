/*
 * Stores and looks up temporary client codes in the tmp_clientcode table and reads a code from a
 * key reader. save and read_key call purge_old first, so rows whose dtedit is over a month old are
 * deleted before a code is stored or a key is read; find does not purge. Database failures go to
 * ctx_.diag instead of being returned as text.
 */
#include "TempClientCodes.h"

#include "AppContext.h"
#include "ErrorLog.h"
#include "KeyReader.h"
#include "TDM_BASE.h"
#include "sql_util.h"
#include "texts.h"

TempClientCodes::TempClientCodes(AppContext& ctx) : ctx_(ctx) {}

void TempClientCodes::purge_old()
{
    // The cutoff comes from the context clock, so a fixed clock moves it too: a now of 15 March
    // gives a cutoff of 15 February.
    const QString month_ago = texts::db_datetime(ctx_.clock().now().addMonths(-1));
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("DELETE FROM tmp_clientcode WHERE dtedit < ?"), {month_ago}, &error))
        ctx_.diag(QStringLiteral("Ошибка удаления старых временных кодов клиентов... ") + error);
}

bool TempClientCodes::save(int client_id, const QString& code)
{
    // The purge runs even when the arguments are then refused.
    purge_old();
    // A non-positive id or a whitespace-only code is refused before any insert. The stored code is
    // trimmed, as find trims its argument, so surrounding spaces never split one code in two.
    if (client_id <= 0 || code.trimmed().isEmpty())
        return false;
    QString error;
    if (!sql::exec(ctx_.base().dbConnect(), QStringLiteral("INSERT INTO tmp_clientcode (clientid, TempCode, dtedit) VALUES (?, ?, ?)"),
                   {client_id, code.trimmed(), texts::db_datetime(ctx_.clock().now())}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка сохранения временного кода клиента... ") + error);
        return false;
    }
    return true;
}

int TempClientCodes::find(const QString& code)
{
    // Rows with equal dtedit are ordered by the higher id, so exactly one client comes back for a
    // code saved twice in the same second.
    return sql::scalar(ctx_.base().dbConnect(),
                       QStringLiteral("SELECT clientid FROM tmp_clientcode WHERE TempCode = ? ORDER BY dtedit DESC, id DESC LIMIT 1"),
                       {code.trimmed()})
        .toInt();
}

QString TempClientCodes::read_key(KeyReader* reader)
{
    purge_old();
    // A missing reader goes to the error log under its own type and form names, not to diag.
    if (!reader) {
        ctx_.error_log().append(QStringLiteral("EKeyReader"), QStringLiteral("U_SELECT_CLIENT"),
                                QStringLiteral("Ошибка загрузки \"RFID.dll\"...\r\nсчитыватель ключей не подключен"));
        return {};
    }
    const QStringList answer = reader->FRID(QStringLiteral("run_FRID"));
    const QString code = KeyReader::code_of(answer);
    // On an empty code the reader's raw answer is logged, joined with spaces, to show what came
    // back.
    if (code.isEmpty())
        ctx_.diag(QStringLiteral("Ключ не прочитан: ") + answer.join(QLatin1Char(' ')));
    return code;
}
