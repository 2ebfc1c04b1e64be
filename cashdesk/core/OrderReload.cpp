#include "OrderReload.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>

OrderReload::OrderReload(AppContext& ctx) : ctx_(ctx) {}

bool OrderReload::reload(const QString& number, const QDate& day)
{
    bool is_number = false;
    const int idout = number.trimmed().toInt(&is_number);
    if (!is_number || idout <= 0 || !day.isValid()) {
        ctx_.port().show_message(QStringLiteral("Счет не найден!"));
        return false;
    }
    // The closing time within the day, compared as a range: the same on
    // both engines, whatever form the time is stored in.
    const QString from = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString to = day.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    if (!sql::exec(q,
                   QStringLiteral("UPDATE d_order SET idlink = NULL WHERE idout = ? AND dtclose >= ? AND dtclose < ?"),
                   {idout, from, to}, &error)) {
        ctx_.diag(QStringLiteral("Ошибка при перезагрузке счета: ") + error);
        ctx_.port().show_message(error);
        return false;
    }
    if (q.numRowsAffected() <= 0) {
        // Rows already marked count as found: ask again with a read.
        const QVariant found = sql::scalar(ctx_.base().dbConnect(),
                                           QStringLiteral("SELECT id FROM d_order WHERE idout = ? AND dtclose >= ? AND dtclose < ? LIMIT 1"),
                                           {idout, from, to});
        if (!found.isValid()) {
            ctx_.port().show_message(QStringLiteral("Счет не найден!"));
            return false;
        }
    }
    ctx_.port().show_message(QStringLiteral("Счет был успешно перезагружен!"));
    return true;
}
