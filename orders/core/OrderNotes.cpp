/*
 * Opens the on-screen text editor through the user port for the order comment, the shift note and
 * a plain typed text, and turns a box's text into lines each ended by "\r\n".
 */
#include "OrderNotes.h"

#include "AppContext.h"
#include "UserPort.h"
#include "order_structs.h"

#include <QStringList>

QString note_with_line_ends(const QString& box_text)
{
    QString text = box_text;
    // All line ends become "\n" first, so "a\r\nb\rc" splits into the three lines a, b and c.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    if (text.isEmpty())
        return {};
    QStringList lines = text.split('\n');
    if (lines.last().isEmpty()) // a box ending in a new line has no extra empty line
        lines.removeLast();
    QString note;
    for (const QString& line : lines)
        note += line + QStringLiteral("\r\n");
    return note;
}

bool edit_order_note(AppContext& ctx, order_header_struct& header)
{
    TextRequest request;
    request.caption = QStringLiteral("Комментарий к счету");
    // The stored note is shown without its line ends and without a final new line, so saving
    // unchanged text gives back the same note.
    request.text = QString(header.note).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (request.text.endsWith('\n'))
        request.text.chop(1);
    request.multi_line = true;
    const std::optional<QString> typed = ctx.port().edit_text(request);
    if (!typed)
        return false;
    header.note = note_with_line_ends(*typed);
    return true;
}

QString edit_note_text(AppContext& ctx, const QString& text)
{
    TextRequest request;
    request.caption = QStringLiteral("Примечание к смене");
    request.text = text;
    request.multi_line = true;
    // Cancelling returns the given text unchanged.
    return ctx.port().edit_text(request).value_or(text);
}

QString type_text(AppContext& ctx)
{
    TextRequest request;
    request.caption = QStringLiteral("Виртуальная клавиатура");
    request.english_first = ctx.workplace().default_lang == 1;
    return ctx.port().edit_text(request).value_or(QString());
}
