/*
 * Holds the state of the client-selection dialog without widgets: the search query, the rows it
 * produced and the last selection. Every setter changes the query and calls refresh, which
 * replaces the rows only when ClientSearch succeeds. Row indexes passed in by the view refer to
 * rows_ as last refreshed, and each handler checks the index before using it. Choosing, credit
 * lookups and temporary codes delegate to ClientChoice, ClientCredit and TempClientCodes.
 */
#include "ClientDialogLogic.h"

#include "AppContext.h"
#include "KeyReader.h"
#include "UserPort.h"

// The list opens in the start folder and is loaded at once, so rows() is filled before the first
// call.
ClientDialogLogic::ClientDialogLogic(AppContext& ctx) : ctx_(ctx), search_(ctx), choice_(ctx)
{
    query_.folder = search_.start_folder();
    refresh();
}

void ClientDialogLogic::refresh()
{
    // A failed search showed its error and leaves the list as it was.
    if (std::optional<QList<ClientRow>> found = search_.fill_clients_grid(query_))
        rows_ = *found;
}

void ClientDialogLogic::set_mode(ClientSearch::Mode mode)
{
    query_.mode = mode;
    // Changing the mode, the text or the folder resets client_id, which ends a single-client view.
    query_.client_id = 0;
    refresh();
}

void ClientDialogLogic::set_text(const QString& text)
{
    query_.text = text;
    query_.client_id = 0;
    refresh();
}

void ClientDialogLogic::open_folder(int folder)
{
    query_.folder = folder;
    query_.client_id = 0;
    refresh();
}

void ClientDialogLogic::show_client(int client_id)
{
    query_.client_id = client_id;
    refresh();
}

bool ClientDialogLogic::ask_text()
{
    std::optional<QString> typed;
    // Name mode uses the text editor; card and phone modes use the value input, with a caption
    // chosen by mode.
    if (query_.mode == ClientSearch::Mode::Name) {
        TextRequest request;
        request.caption = QStringLiteral("Введите ФИО клиента");
        request.text = query_.text;
        typed = ctx_.port().edit_text(request);
    } else {
        InputRequest request;
        request.caption = query_.mode == ClientSearch::Mode::Card ? QStringLiteral("Введите код карты")
                                                                  : QStringLiteral("Введите телефон");
        request.initial = query_.text;
        typed = ctx_.port().input_value(request);
    }
    if (!typed)
        return false;
    set_text(*typed);
    return true;
}

QStringList ClientDialogLogic::panel_lines(int row)
{
    // Out-of-range indexes and folder rows give an empty panel.
    if (row < 0 || row >= rows_.size() || rows_.at(row).is_group == 1)
        return {};
    return choice_.panel_lines(choice_.figures(rows_.at(row).id));
}

QString ClientDialogLogic::photo_of(int row)
{
    // Photos are shown only when the workplace's client_photo is on.
    if (!ctx_.workplace().client_photo || row < 0 || row >= rows_.size() || rows_.at(row).is_group == 1)
        return {};
    return choice_.figures(rows_.at(row).id).photo;
}

ClientDialogLogic::Outcome ClientDialogLogic::choose(int row)
{
    if (row < 0 || row >= rows_.size())
        return Outcome::None;
    // The row is copied because open_folder replaces rows_.
    const ClientRow r = rows_.at(row);
    if (r.is_group == 1) {
        open_folder(r.id);
        return Outcome::OpenedFolder;
    }
    // Without discount resolution, the selection is built from the row's own fields and no
    // question is asked.
    if (!resolve_discounts) {
        ClientSelection plain;
        plain.client.id = r.id;
        plain.client.name = r.name;
        plain.client.parent_id = r.parent_id;
        plain.client.address = r.address;
        plain.client.phone = r.phone;
        selection_ = plain;
        return Outcome::Chosen;
    }
    // A cancelled question leaves selection_ empty, replacing any earlier choice, and returns
    // None.
    selection_ = choice_.fill_inf_about_client(r.id);
    return selection_ ? Outcome::Chosen : Outcome::None;
}

ClientDialogLogic::Outcome ClientDialogLogic::select_client_by_code(const QString& code)
{
    const QList<ClientRow> found = search_.clients_by_card(code);
    int chosen = -1;
    if (found.size() == 1) {
        chosen = 0;
    } else if (found.size() > 1) {
        ListChoiceRequest request;
        request.captions = {QStringLiteral("№"), QStringLiteral("Клиент")};
        for (int i = 0; i < found.size(); ++i)
            request.rows.append({QString::number(i + 1), found.at(i).name});
        const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
        // Only an accepted answer (result 1) with a row inside the list counts; anything else
        // chooses nothing.
        if (answer.result == 1 && answer.row >= 0 && answer.row < found.size())
            chosen = answer.row;
    }
    if (chosen < 0)
        return Outcome::None;
    // The client-id query returns just that client with no "Все" row, so row 0 is the client to
    // choose.
    show_client(found.at(chosen).id);
    return choose(0);
}

void ClientDialogLogic::show_credit(int row)
{
    if (row < 0 || row >= rows_.size() || rows_.at(row).is_group == 1)
        return;
    // A fresh ClientCredit is made for each call and given this dialog's post callback and online
    // check.
    ClientCredit credit(ctx_);
    credit.post = credit_post;
    credit.online = online;
    credit.show_credit(rows_.at(row).id);
}

bool ClientDialogLogic::temp_code(int row)
{
    ListChoiceRequest request;
    request.captions = {QStringLiteral("Временный код клиента")};
    request.rows = {{QStringLiteral("Найти клиента")}, {QStringLiteral("Задать код")},
                    {QStringLiteral("Найти клиента: прочитать с ключа")}, {QStringLiteral("Задать код: прочитать с ключа")}};
    const ListChoiceAnswer answer = ctx_.port().choose_from_list(request);
    // Rows 0 and 1 type the code, and rows 2 and 3 read it from the key; rows 1 and 3 set a code
    // rather than search.
    if (answer.result != 1 || answer.row < 0 || answer.row > 3)
        return false;
    const bool set = answer.row == 1 || answer.row == 3;
    // Setting a code needs a real client row, not a folder and not an index outside the list.
    const bool client_row = row >= 0 && row < rows_.size() && rows_.at(row).is_group == 0;
    if (set && !client_row) {
        ctx_.port().show_message(QStringLiteral("Выберите клиента, которому задается код!"), MessageOptions::closing_after(3000));
        return false;
    }
    TempClientCodes codes(ctx_);
    QString code;
    if (answer.row >= 2) {
        // An empty code from the key reader is treated as a failed read.
        code = codes.read_key(key_reader);
        if (code.isEmpty()) {
            ctx_.port().show_message(QStringLiteral("Не удалось прочитать ключ!"), MessageOptions::closing_after(3000));
            return false;
        }
    } else {
        TextRequest text;
        text.caption = QStringLiteral("Временный код клиента");
        const std::optional<QString> typed = ctx_.port().edit_text(text);
        if (!typed || typed->trimmed().isEmpty())
            return false;
        code = *typed;
    }
    if (set) {
        // Saving a code leaves the list as it was, so false is returned whether or not the save
        // succeeded.
        if (codes.save(rows_.at(row).id, code))
            ctx_.port().show_message(QStringLiteral("Код сохранен"), MessageOptions::closing_after(2000));
        return false;
    }
    codes.purge_old();
    // The lookup runs after purge_old; find answers 0 or less when no client has the code.
    const int client = codes.find(code);
    if (client <= 0) {
        ctx_.port().show_message(QStringLiteral("Клиент с таким кодом не найден!"), MessageOptions::closing_after(3000));
        return false;
    }
    // The found client replaces the list on its own, which is why this path returns true.
    show_client(client);
    return true;
}
