/*
 * Builds the semicolon-joined answer sent to a logged-in workplace from its workplace and account
 * rows in the back office store and the name of its point. The store lock is held for the whole
 * build. Each free-text field is cleaned so it cannot add separators or line breaks, because a
 * field's index is its meaning: the numbers in the comments are the positions.
 */
#include "AccountCheck.h"

#include "Accounts.h"
#include "Store.h"
#include "sql_util.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

namespace {

// A text field must not break the line apart.
QString field_text(const QVariant& value)
{
    QString text = value.toString();
    // A ";" becomes "," so a name like "Cafe; bar" stays one field instead of moving every later
    // index by one.
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString flag(const QVariant& value)
{
    // Any value other than exactly 1, null or 2 included, is sent as "0".
    return value.toInt() == 1 ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString account_check_line(Store& store, const WorkplaceIdentity& who)
{
    auto guard = store.lock();
    const QSqlDatabase db = store.db();
    QSqlQuery w(db);
    sql::exec(w,
              QStringLiteral("SELECT w.name, w.cash_pay_type, w.bank_pay_type, w.cash_operation_type, a.display_name, "
                             "a.partner_name, a.partner_phone, a.partner_email, a.use_online_fiscal, a.use_loyalty, "
                             "a.use_card_terminal, a.card_service_token, a.use_senim, a.m_usediscount, a.m_usedeposit, "
                             "a.m_usegifts, a.m_usecertificate, a.m_usetarifs, a.m_usechats, a.m_useurvr, a.m_useegais "
                             "FROM bo_workplaces w JOIN bo_accounts a ON a.id = w.account_id WHERE w.id = ?"),
              {who.wpid});
    // An unknown wpid, or a workplace whose account row is missing, gives the single word "error"
    // instead of a field list.
    if (!w.next())
        return QStringLiteral("error");
    // A missing point gives an invalid value, which field_text turns into an empty field.
    const QVariant point_name = sql::scalar(db, QStringLiteral("SELECT name FROM s_automated_point WHERE id = ?"), {who.idap});
    // Column 10 is use_card_terminal; it decides whether field 20 carries the card service token
    // or stays empty.
    const bool card_terminal = w.value(10).toInt() == 1;

    QStringList f;
    f << QStringLiteral("ConnectionSuccessfull")                                  // 0
      << QString::number(who.idap) << QString::number(who.wpid)                    // 1, 2
      << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) // 3: the workstation's date format
      << field_text(point_name) << field_text(w.value(0))                          // 4, 5
      << w.value(1).toString() << w.value(2).toString() << w.value(3).toString()   // 6, 7, 8
      << field_text(who.login)                                                     // 9: not read by the workstation
      << QString::number(who.account_id)                                           // 10
      << QString::fromLatin1(kServerVersion)                                       // 11
      << field_text(w.value(4))                                                    // 12
      << field_text(who.account)                                                   // 13: not used by the workstation
      << field_text(w.value(5)) << field_text(w.value(6)) << field_text(w.value(7)) // 14, 15, 16
      << flag(w.value(8)) << flag(w.value(9)) << flag(w.value(10))                 // 17, 18, 19
      << (card_terminal ? field_text(w.value(11)) : QString())                     // 20: only with the terminal plug-in
      << flag(w.value(12));                                                        // 21
    // Columns 13 to 20 are the eight m_use flags in select order, from m_usediscount to
    // m_useegais, becoming fields 22 to 29.
    for (int module = 13; module <= 20; ++module)                                  // 22-29
        f << flag(w.value(module));
    return f.join(QLatin1Char(';'));
}
