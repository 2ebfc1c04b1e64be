#include "ReportEndpoints.h"

#include "Accounts.h"
#include "Http.h"
#include "Store.h"
#include "sql_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QSqlQuery>
#include <QStringList>
#include <cmath>

namespace {

// Shortest text that reads back to the same double, so 12.5 gives "12.5" and 100 gives "100".
QString amount_text(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Strings are returned as they are; numbers and booleans go through QVariant, so 5 gives "5". A
// missing member gives an empty string, which reads as 0.
QString member(const QJsonObject& record, const char* name)
{
    const QJsonValue v = record.value(QLatin1String(name));
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// Moments arrive as "yyyy-MM-dd HH:mm:ss" or "yyyy.MM.dd HH:mm:ss"; one form compares as text.
QString moment_key(QString text)
{
    // Positions 4 and 7 hold the separators in both forms, so "yyyy.MM.dd ..." becomes "yyyy-MM-dd
    // ..."; text shorter than a date is left unchanged.
    if (text.size() >= 10) {
        text[4] = QLatin1Char('-');
        text[7] = QLatin1Char('-');
    }
    return text;
}

// A record that does not parse yields an empty object, which matches none of the filters its
// callers apply.
QList<QJsonObject> records(Store& store, int account_id, const QString& type)
{
    QList<QJsonObject> out;
    QSqlQuery q(store.db());
    q.setForwardOnly(true);
    sql::exec(q, QStringLiteral("SELECT record FROM bo_documents WHERE account_id = ? AND type = ? ORDER BY id"),
              {account_id, type});
    while (q.next())
        out.append(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
    return out;
}

// One report line: start is the balance from cash documents before the shift opened, in and out
// are the movements after it, and the line's end balance is start + in - out.
struct CashLine
{
    QString name;
    double start = 0, in = 0, out = 0;
};

} // namespace

void ReportEndpoints::add_to(Router& router)
{
    // A missing or non-numeric change_id or cash_id gives "empty" before the store is locked.
    router.add(QStringLiteral("/front/php_local/get_cash_report_data.php"), Access::Session, [this](const Call& call) {
        bool ok_change = false, ok_cash = false;
        const qint64 change_id = call.field(QStringLiteral("change_id")).toLongLong(&ok_change);
        const int cash_id = call.field(QStringLiteral("cash_id")).toInt(&ok_cash);
        if (!ok_change || !ok_cash)
            return Answer::text(QStringLiteral("empty"));
        auto guard = store_.lock();
        const int account = call.who->account_id;
        const QSqlDatabase db = store_.db();
        // The shift's opening splits the earlier balance from the shift's movements.
        QString opened;
        {
            QSqlQuery q(db);
            sql::exec(q, QStringLiteral("SELECT record FROM bo_documents WHERE id = ? AND account_id = ? AND type = 'd_changes'"),
                      {change_id, account});
            if (q.next())
                opened = moment_key(member(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object(), "dt_open"));
        }
        // The workplace's cash payment type, or 0 when it has none or no workplace row.
        const int cash_type =
            sql::scalar(db, QStringLiteral("SELECT cash_pay_type FROM bo_workplaces WHERE id = ?"), {call.who->wpid}).toInt();

        QMap<int, CashLine> lines;
        // Cash taken by the shift's receipts: whole cash receipts and the cash part of mixed ones.
        if (change_id > 0) {
            for (const QJsonObject& order : records(store_, account, QStringLiteral("d_order"))) {
                const QJsonObject value = order.value(QStringLiteral("value")).toObject();
                if (member(value, "change_id").toLongLong() != change_id)
                    continue;
                double cash = 0;
                const int payment = member(value, "payment_id").toInt();
                // A receipt paid wholly by the cash type (when that type is non-zero) counts its
                // total_sum. Payment 0 means mixed, and only the parts paid by the cash type
                // count: parts of 300 in cash and 200 by card give 300. A negative sum is a refund
                // and adds its absolute value to out, so -150 adds 150.
                if (payment == cash_type && payment != 0)
                    cash = member(value, "total_sum").toDouble();
                else if (payment == 0)
                    for (const QJsonValue& part : order.value(QStringLiteral("price_types")).toArray())
                        if (member(part.toObject(), "pricetypeid").toInt() == cash_type)
                            cash += member(part.toObject(), "sum").toDouble();
                if (cash == 0)
                    continue;
                // Key 0 keeps the sales line first, because the QMap iterates its keys in
                // ascending order.
                CashLine& sales = lines[0];
                sales.name = QStringLiteral("Продажи");
                (cash > 0 ? sales.in : sales.out) += std::abs(cash);
            }
        }
        // cash_add documents count as money in and cash_take documents as money out; each
        // type_inout gets one line, and its name is looked up once.
        for (const char* kind : {"add", "take"}) {
            const bool in = QLatin1String(kind) == QLatin1String("add");
            for (const QJsonObject& doc : records(store_, account, QStringLiteral("cash_") + QLatin1String(kind))) {
                if (member(doc, "cashid").toInt() != cash_id)
                    continue;
                const int type = member(doc, "type_inout").toInt();
                CashLine& line = lines[type];
                if (line.name.isEmpty())
                    line.name = sql::scalar(db, QStringLiteral("SELECT name FROM s_type_inout WHERE id = ?"), {type}).toString();
                const double amount = member(doc, "amount").toDouble();
                // A document earlier than the shift's opening moves the starting balance: an add
                // of 500 before opening adds 500 to start, while a take of 200 after opening adds
                // 200 to out.
                const bool before = !opened.isEmpty() && moment_key(member(doc, "dt")) < opened;
                if (before)
                    line.start += in ? amount : -amount;
                else
                    (in ? line.in : line.out) += amount;
            }
        }
        if (lines.isEmpty())
            return Answer::text(QStringLiteral("empty"));
        const QString cash_name = QStringLiteral("Касса %1").arg(cash_id);
        QStringList out;
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            const CashLine& l = it.value();
            // For example, start 500, in 1000 and out 200 give an end balance of 800.
            out << QStringList{QString::number(cash_id), cash_name, QString::number(it.key()), l.name, amount_text(l.start),
                               amount_text(l.in), amount_text(l.out), amount_text(l.start + l.in - l.out)}
                       .join(QLatin1Char(';'));
        }
        return Answer::text(out.join(QLatin1Char('\n')));
    });

    // since becomes the latest dt_open among the point's shifts, compared as text. With no shift
    // it stays empty, and "m.at >= ''" then matches every movement. Movements without a wpid are
    // listed for every account, and only those with a wpid are marked as made at a workplace.
    router.add(QStringLiteral("/front/php_local/get_dep_report_data.php"), Access::Session, [this](const Call& call) {
        const int idap = call.field(QStringLiteral("idautomated_point")).toInt();
        auto guard = store_.lock();
        const int account = call.who->account_id;
        const QSqlDatabase db = store_.db();
        // The newest shift of the point opens the period.
        QString since;
        for (const QJsonObject& shift : records(store_, account, QStringLiteral("d_changes")))
            if (member(shift, "idautomated_point").toInt() == idap)
                since = qMax(since, moment_key(member(shift, "dt_open")));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        sql::exec(q,
                  QStringLiteral("SELECT m.client_id, c.name, e.name, m.amount, m.wpid, m.at FROM bo_deposit_moves m "
                                 "LEFT JOIN s_clients c ON c.id = m.client_id LEFT JOIN s_employee e ON e.id = m.employee_id "
                                 "LEFT JOIN bo_workplaces w ON w.id = m.wpid "
                                 "WHERE (m.wpid IS NULL OR w.account_id = ?) AND m.at >= ? ORDER BY m.id"),
                  {account, since});
        QStringList out;
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               amount_text(q.value(3).toDouble()), q.value(4).isNull() ? QStringLiteral("0") : QStringLiteral("1"),
                               q.value(5).toString()}
                       .join(QLatin1Char(';'));
        return Answer::text(out.isEmpty() ? QStringLiteral("empty") : out.join(QLatin1Char('\n')));
    });
}
