#pragma once

#include <QString>

class AppContext;
struct order_header_struct;

// The free texts typed on the touch keyboard: the order comment, the shift
// note and the one-line text keyboard. Each asks through the user port.

// The comment dialog "Комментарий к счету" on the order's note. "Добавить"
// stores the box's text in the header (each line followed by "\r\n") and
// answers true; "Отмена" leaves the note as it was and answers false.
bool edit_order_note(AppContext& ctx, order_header_struct& header);

// The same dialog captioned "Примечание к смене": the edited text on
// "Добавить", the given text otherwise.
QString edit_note_text(AppContext& ctx, const QString& text);

// The text keyboard "Виртуальная клавиатура": the typed text, or an empty
// text when it was closed. English first when the interface language is 1.
QString type_text(AppContext& ctx);

// A text box's lines, each followed by "\r\n" (an empty box gives an empty text).
QString note_with_line_ends(const QString& box_text);
