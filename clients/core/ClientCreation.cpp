/*
 * Creates a client at the back office and then stores it in the local directory. add_client checks
 * the front right first, then the birthday, the user's confirmation, the connection, the folder,
 * the name and the card. After that it sends the card as JSON through the injected post callback
 * and reads back the new id. It writes the local s_clients row under that id, including the
 * upper-case name and phone-digit search copies that ClientSearch queries on SQLite. post must be
 * set before add_client is called; online is optional.
 */
#include "ClientCreation.h"

#include "AppContext.h"
#include "ClientSearch.h"
#include "Rights.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"
#include "texts.h"

#include <QJsonDocument>
#include <QJsonObject>

ClientCreation::ClientCreation(AppContext& ctx) : ctx_(ctx) {}

// A negative workplace default is clamped to 0. For example, -1 gives 0, so the folder on the card
// is kept.
int ClientCreation::fixed_folder() const { return std::max(0, ctx_.workplace().defaultFolderDuringAddClient); }

std::optional<int> ClientCreation::add_client(Card c)
{
    if (!Rights(ctx_).check_front_right(QStringLiteral("can_add_client")))
        return std::nullopt;
    // A birthday of today or later is refused. An invalid (unset) date passes and is sent as an
    // empty text.
    if (c.birthday.isValid() && c.birthday >= ctx_.clock().now().date()) {
        ctx_.port().show_message(QStringLiteral("Укажите другую дату рождения!"));
        return std::nullopt;
    }
    if (!ctx_.port().ask_yes_no(QStringLiteral("Добавить клиента с этими данными?")))
        return std::nullopt;
    // With no post callback, or an online check that answers false, no request is made.
    if (!post || (online && !online())) {
        ctx_.port().show_message(QStringLiteral("Отсутствует интернет подключение!\r\n Проверьте кабель и повторите попытку!"));
        return std::nullopt;
    }
    // A fixed folder overrides whatever folder was chosen on the card.
    if (fixed_folder() > 0)
        c.folder = fixed_folder();
    // Only -1 means "not chosen" here; folder 0, the root, is accepted.
    if (c.folder < 0) {
        ctx_.port().show_message(QStringLiteral("Вы не выбрали папку в которую будет помещен клиент!"));
        return std::nullopt;
    }
    c.name = c.name.trimmed();
    if (c.name.isEmpty()) {
        ctx_.port().show_message(QStringLiteral("Заполните поле ФИО!"));
        return std::nullopt;
    }
    // An empty card code is allowed only after the user answers "Да".
    if (c.card.trimmed().isEmpty()
        && !ctx_.port().ask_yes_no(QStringLiteral("Заполните поле код карты.\r\nЕсли поле код карты вам не нужно заполнять, то нажмите \"Да\" и клиент "
                                                  "добавится в базу без кода карты.\r\nИначе нажмите \"Нет\"")))
        return std::nullopt;
    // Members in this order; QJsonDocument escapes the texts.
    const QString birthday = c.birthday.isValid() ? texts::db_datetime(c.birthday.startOfDay()) : QString();
    QJsonObject value;
    value.insert(QStringLiteral("parent_id"), QString::number(c.folder));
    value.insert(QStringLiteral("fio"), c.name);
    value.insert(QStringLiteral("card"), c.card.trimmed());
    value.insert(QStringLiteral("tel"), c.phone);
    value.insert(QStringLiteral("adr"), c.address);
    value.insert(QStringLiteral("sup_inf"), c.info);
    value.insert(QStringLiteral("email"), QString());
    value.insert(QStringLiteral("dbir"), birthday);
    QString error;
    const QString answer = post(QStringLiteral("/front/php_local/add_client.php"),
                                {{QStringLiteral("value"), QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))}},
                                &error);
    // The reply must be "ok" on its first line and a positive id on its second. For example,
    // "ok\n125" gives id 125, while "ok\n0" or a lone "ok" is an error.
    const QStringList lines = answer.split(QLatin1Char('\n'));
    bool ok = false;
    const int id = lines.value(1).trimmed().toInt(&ok);
    if (!error.isEmpty() || lines.value(0).trimmed() != QLatin1String("ok") || !ok || id <= 0) {
        ctx_.port().show_message(QStringLiteral("Ошибка при добавлении клиента! ") + (error.isEmpty() ? answer : error));
        return std::nullopt;
    }
    // Only the phone's digits are kept for the search copy. For example, "+7 (900) 12" gives
    // "790012", the form ClientSearch's phone pattern matches against.
    QString digits;
    for (const QChar ch : c.phone)
        if (ch.isDigit())
            digits += ch;
    // The local row reuses the back office's id, so a later download refers to the same client. A
    // failed insert is only logged, and the id is still returned.
    if (!sql::exec(ctx_.base().dbConnect(),
                   QStringLiteral("INSERT INTO s_clients (id, parentid, isgroup, name, phone, shtrih, info, birthday, address, "
                                  "mark_deleted, search_client_name, search_client_phone) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?, 0, ?, ?)"),
                   {id, c.folder, c.name, c.phone, c.card.trimmed(), c.info, birthday.isEmpty() ? QVariant() : QVariant(birthday),
                    c.address, ClientSearch::search_upper(c.name), digits},
                   &error)) {
        // The back office has it: the next download brings it here.
        ctx_.diag(QStringLiteral("Ошибка при добавлении клиента в локальную базу... ") + error);
    }
    ctx_.port().show_message(QStringLiteral("Клиент ") + c.name + QStringLiteral(" был успешно добавлен!"));
    return id;
}
