#pragma once

#include "ClientChoice.h"
#include "ClientCredit.h"
#include "ClientSearch.h"
#include "TempClientCodes.h"

#include <QList>
#include <optional>

class AppContext;
class KeyReader;

// "Выбор клиента" without widgets: the search mode and text, the folder
// shown, the rows, the information panel of the current row and the choice.
class ClientDialogLogic
{
public:
    explicit ClientDialogLogic(AppContext& ctx);

    // Off: "Выбрать" takes the client alone (a deposit top-up, a cash
    // document), asking nothing about prices or discounts.
    bool resolve_discounts = true;

    // The back office for "Долг клиента", and the key tag reader.
    ClientCredit::Post credit_post;
    std::function<bool()> online;
    KeyReader* key_reader = nullptr;

    // "Долг клиента" of a row (a client, not a folder).
    void show_credit(int row);
    // "Временный код клиента": find a client by a code, or give the row's
    // client a code; the code typed or read from the key. True when the list changed.
    bool temp_code(int row);

    ClientSearch::Mode mode() const { return query_.mode; }
    const QString& text() const { return query_.text; }
    int folder() const { return query_.folder; }
    const QList<ClientRow>& rows() const { return rows_; }

    // Each refreshes the rows at once.
    void set_mode(ClientSearch::Mode mode);
    void set_text(const QString& text);
    void open_folder(int folder);
    // Shows one client alone (a temporary code found it); 0 shows the list again.
    void show_client(int client_id);
    void refresh();

    // The on-screen keyboard of the mode: "Введите код карты", "Введите
    // телефон", or the text keyboard for a name. True when a text was given.
    bool ask_text();

    // The information panel of a row: its lines (empty for a folder).
    QStringList panel_lines(int row);
    QString photo_of(int row);

    enum class Outcome { None, OpenedFolder, Chosen };
    // "Выбрать" on a row: a folder opens, a client is chosen with its
    // price type and discount (nothing when a question was cancelled).
    Outcome choose(int row);
    // A scanned card: exactly one client with it is chosen; several are
    // listed ("№", "Клиент") to choose from; none chooses nothing.
    Outcome select_client_by_code(const QString& code);
    const std::optional<ClientSelection>& selection() const { return selection_; }

private:
    AppContext& ctx_;
    ClientSearch search_;
    ClientChoice choice_;
    ClientSearch::Query query_;
    QList<ClientRow> rows_;
    std::optional<ClientSelection> selection_;
};
