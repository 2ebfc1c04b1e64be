#pragma once

#include "client_records.h"

#include <QList>
#include <QString>
#include <optional>

class AppContext;

// The client list of the selection dialog (by name, card or phone, by
// folder), the same rows on SQLite and MariaDB.
class ClientSearch
{
public:
    enum class Mode { Name, Card, Phone };

    explicit ClientSearch(AppContext& ctx);

    struct Query
    {
        Mode mode = Mode::Name;
        QString text;
        int client_id = 0; // above 0: that client alone
        int folder = 0;    // the folder shown
    };

    // The rows to show, folders first, then by name; nullopt when the query
    // failed (the error was shown).
    std::optional<QList<ClientRow>> fill_clients_grid(const Query& query);

    // The folder the dialog opens in: the point's default folder with
    // show_client_in_def "1", else the root.
    int start_folder() const;

    // The clients whose card is `code` (a scanned card): exact unless partial
    // card search is on.
    QList<ClientRow> clients_by_card(const QString& code);

    // A card code typed in the Russian layout read back as the Latin keys
    // its letters sit on (readers type keys, not letters).
    static QString card_letters(const QString& typed);
    // The card code as a stripe reader types it: card_letters, then the
    // stripe's sentinels ";…?" (or "Ж…," in the Russian layout) taken off.
    static QString card_from_reader(const QString& typed);
    // The phone pattern: only the digits, each framed by "%"; empty when none.
    static QString phone_pattern(const QString& typed);
    // Upper case that knows Cyrillic (the search copies are kept so).
    static QString search_upper(const QString& text);

private:
    bool partial_card() const;
    bool show_in_default() const;

    AppContext& ctx_;
};
