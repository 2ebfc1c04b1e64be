/*
 * Builds the rows of the client-selection list from s_clients so that SQLite and MariaDB give the
 * same result. fill_clients_grid turns a Query into a WHERE clause: the mode picks a name, card or
 * phone condition, and the settings decide whether a search is limited to the current folder.
 * Sorting happens in memory, and a "Все" back row is put on top outside the start folder. The
 * static helpers normalize typed text: Russian-layout card codes, stripe sentinels, phone digits,
 * and the upper-case form the local search copies are stored in.
 */
#include "ClientSearch.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "WorkstationSettings.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

// The Russian layout's letters and the Latin keys they share (lower case).
constexpr char16_t kRussianKeys[] = u"йцукенгшщзхъфывапролджэячсмитьбю";
// The two tables are parallel: a letter's index in the Russian table picks the key at the same
// index here, so both must keep the same length and order.
constexpr char kLatinKeys[] = "qwertyuiop[]asdfghjkl;'zxcvbnm,.";

// A typed text made a LIKE pattern that matches it literally: "!" escapes
// the wildcards on both engines.
QString like_literal(QString text)
{
    // "!" is doubled first so that the escapes added afterwards are not doubled again. For
    // example, "50%_" becomes "50!%!_".
    text.replace(QLatin1Char('!'), QStringLiteral("!!"));
    text.replace(QLatin1Char('%'), QStringLiteral("!%"));
    text.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return text;
}

// read_row reads these columns by position, so their order must stay as listed.
const QString kColumns = QStringLiteral("SELECT id, isgroup, parentid, name, address, phone, shtrih, birthday FROM s_clients ");

ClientRow read_row(const QSqlQuery& q)
{
    ClientRow r;
    r.id = q.value(0).toInt();
    r.is_group = q.value(1).toInt();
    r.parent_id = q.value(2).toInt();
    r.name = q.value(3).toString();
    r.address = q.value(4).toString();
    r.phone = q.value(5).toString();
    r.card = q.value(6).toString();
    r.birthday = sql::to_datetime(q.value(7)).date();
    return r;
}

} // namespace

ClientSearch::ClientSearch(AppContext& ctx) : ctx_(ctx) {}

bool ClientSearch::partial_card() const
{
    // Only the exact value "1" turns either setting on.
    return ctx_.settings().read(QStringLiteral("search_client_nofull")) == QLatin1String("1");
}

bool ClientSearch::show_in_default() const
{
    return ctx_.settings().read(QStringLiteral("show_client_in_def")) == QLatin1String("1");
}

int ClientSearch::start_folder() const
{
    return show_in_default() ? ctx_.workplace().defaultFolderDuringAddClient : 0;
}

QString ClientSearch::search_upper(const QString& text)
{
    return text.toUpper(); // Unicode case mapping, Cyrillic included
}

QString ClientSearch::card_letters(const QString& typed)
{
    QString card;
    card.reserve(typed.size());
    // The end excludes the terminating null of the u"" literal, so a null character in the input
    // is never treated as a layout letter.
    const auto* end = std::end(kRussianKeys) - 1;
    for (const QChar c : typed) {
        const auto* at = std::find(std::begin(kRussianKeys), end, c.toLower().unicode());
        // Characters outside the Russian table, such as digits and Latin letters, are kept
        // unchanged.
        if (at == end) {
            card += c;
            continue;
        }
        const QChar latin = QLatin1Char(kLatinKeys[at - std::begin(kRussianKeys)]);
        // An upper-case letter maps to the upper-case Latin key.
        card += c.isUpper() ? latin.toUpper() : latin;
    }
    return card;
}

QString ClientSearch::card_from_reader(const QString& typed)
{
    // "Ж" is the Russian layout's ";", and its "," the "?" key.
    QString card = card_letters(typed);
    // Sentinels are removed only when both the leading ";" and a closing "?" or "," are present.
    // For example, ";12345?" becomes "12345", while ";12345" is kept as it is.
    if (card.size() >= 2 && card.front() == QLatin1Char(';')
        && (card.back() == QLatin1Char('?') || card.back() == QLatin1Char(',')))
        card = card.mid(1, card.size() - 2);
    return card;
}

QString ClientSearch::phone_pattern(const QString& typed)
{
    QString pattern;
    for (const QChar c : typed)
        if (c.isDigit() && c.unicode() < 128)
            pattern += c;
    if (pattern.isEmpty())
        return {};
    QString framed = QStringLiteral("%");
    for (const QChar c : pattern)
        framed += c + QStringLiteral("%");
    return framed;
}

std::optional<QList<ClientRow>> ClientSearch::fill_clients_grid(const Query& query)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString error;
    QList<ClientRow> rows;
    // A client id ignores the mode, text, folder and deleted mark, and no back row is added.
    if (query.client_id > 0) {
        if (!sql::exec(q, kColumns + QStringLiteral("WHERE id = ?"), {query.client_id}, &error)) {
            ctx_.port().show_message(QStringLiteral("Ошибка поиска клиента ... ") + error);
            return std::nullopt;
        }
        while (q.next())
            rows.append(read_row(q));
        return rows;
    }

    const bool mysql = sql::engine(db) == QLatin1String("mysql");
    const int start = start_folder();
    QString condition;
    QVariantList condition_values;
    const QString text = query.text.trimmed();
    switch (query.mode) {
    case Mode::Name:
        if (!text.isEmpty()) {
            // MariaDB upper-cases by its collation; SQLite's UPPER() knows
            // only Latin letters, so it compares the kept upper-case copy.
            condition = mysql ? QStringLiteral("UPPER(name) LIKE ? ESCAPE '!'")
                              : QStringLiteral("IFNULL(search_client_name, UPPER(name)) LIKE ? ESCAPE '!'");
            condition_values << QStringLiteral("%") + like_literal(search_upper(text)) + QStringLiteral("%");
        }
        break;
    case Mode::Card:
        if (!text.isEmpty()) {
            // A partial search matches any part of the code after layout conversion only; an exact
            // search also strips the stripe sentinels.
            if (partial_card()) {
                condition = QStringLiteral("shtrih LIKE ? ESCAPE '!'");
                condition_values << QStringLiteral("%") + like_literal(card_letters(text)) + QStringLiteral("%");
            } else {
                condition = QStringLiteral("shtrih = ?");
                condition_values << card_from_reader(text);
            }
        }
        break;
    case Mode::Phone:
        if (const QString pattern = phone_pattern(text); !pattern.isEmpty()) {
            // Digits only, so the pattern needs no escape; SQLite reads the
            // kept copy, which holds the same digits in the same order.
            condition = mysql ? QStringLiteral("phone LIKE ?") : QStringLiteral("IFNULL(search_client_phone, phone) LIKE ?");
            condition_values << pattern;
        }
        break;
    }
    const bool filtered = !condition.isEmpty();
    // An empty search always stays in the folder. A filtered one searches the whole directory
    // unless show_client_in_def is on, and card searches always search the whole directory.
    const bool whole_directory = filtered && (!show_in_default() || query.mode == Mode::Card);
    QVariantList values;
    // Deleted clients and rows without a name are never listed.
    QString where = QStringLiteral("WHERE IFNULL(mark_deleted, 0) = 0 AND name IS NOT NULL AND name <> '' ");
    if (!whole_directory) {
        where += QStringLiteral("AND IFNULL(parentid, 0) = ? ");
        values << query.folder;
    }
    if (filtered) {
        where += QStringLiteral("AND ") + condition;
        values << condition_values;
    }
    if (!sql::exec(q, kColumns + where, values, &error)) {
        ctx_.port().show_message(QStringLiteral("Ошибка поиска клиента ... ") + error);
        return std::nullopt;
    }
    while (q.next())
        rows.append(read_row(q));
    q.finish();
    // Ordered here, not by the engine: MariaDB's collation and SQLite's
    // binary order put Cyrillic names differently.
    std::stable_sort(rows.begin(), rows.end(), [](const ClientRow& a, const ClientRow& b) {
        // Folders come first; equal names fall back to id order, so the result is the same on both
        // engines.
        if (a.is_group != b.is_group)
            return a.is_group > b.is_group;
        const int by_name = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return by_name != 0 ? by_name < 0 : a.id < b.id;
    });
    // For example, with the start folder 5 while showing folder 7, a "Все" row with id 5 leads
    // back; at the root or at the start folder no back row is added.
    const bool at_start = query.folder == 0 || (show_in_default() && query.folder == start);
    if (!at_start) {
        ClientRow back;
        back.id = start;
        back.is_group = 1;
        back.name = QStringLiteral("Все");
        rows.prepend(back);
    }
    return rows;
}

QList<ClientRow> ClientSearch::clients_by_card(const QString& code)
{
    Query query;
    query.mode = Mode::Card;
    query.text = code;
    // The card query is made from the start folder, and folder rows are dropped from the result.
    query.folder = start_folder();
    const std::optional<QList<ClientRow>> rows = fill_clients_grid(query);
    QList<ClientRow> clients;
    // A failed query, whose error was already shown, gives an empty list.
    if (rows)
        for (const ClientRow& r : *rows)
            if (r.is_group == 0)
                clients.append(r);
    return clients;
}
