/*
 * Turns the text and options of a show_message call into a MessageLayout, so the dialog only has
 * to lay it out. Captions come from dictionary screen 9 when a dictionary is given, else from the
 * designed texts. The mode string picks the buttons and whether the text scrolls. Line breaks are
 * normalised before any help lines are appended.
 */
#include "MessageLayout.h"

#include "InterfaceDictionary.h"

namespace {

// Plain messages longer than this get a scrolling box so that the buttons
// stay on the screen.
constexpr int kLongPlainText = 150;

QString from_dictionary(const InterfaceDictionary* dictionary, int entry, const QString& designed)
{
    // A null dictionary keeps the designed text. for_message asks entries 1 to 6 of screen 9 for
    // the yes, read, no, sync-hint, instructions and support texts.
    return dictionary ? dictionary->text(message_texts::kDictionaryScreen, entry, designed) : designed;
}

} // namespace

QString normalise_line_breaks(const QString& text)
{
    QString result = text;
    // "\r\n" must go before the lone "\r" is replaced, or it would become two breaks. For example,
    // "a\r\nb\n\rc\rd" becomes "a\nb\nc\nd".
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

MessageSound message_sound(int sound_number)
{
    // Numbers 1 and 4 both give Information; 3 and any number outside 0 to 6 give no sound.
    switch (sound_number) {
    case 0: return MessageSound::Error;
    case 1:
    case 4: return MessageSound::Information;
    case 2: return MessageSound::Warning;
    case 5: return MessageSound::Question;
    case 6: return MessageSound::Beep;
    default: return MessageSound::None;
    }
}

MessageLayout MessageLayout::for_message(const QString& text, const MessageOptions& options,
                                         const InterfaceDictionary* dictionary)
{
    MessageLayout layout;
    layout.yes_caption = from_dictionary(dictionary, 1, message_texts::yes());
    layout.read_caption = from_dictionary(dictionary, 2, message_texts::read());
    layout.no_caption = from_dictionary(dictionary, 3, message_texts::no());
    if (options.show_sync_warning)
        layout.sync_hint = from_dictionary(dictionary, 4, message_texts::sync_hint());
    layout.sound = message_sound(options.sound);
    // A delay of zero or below gives 0 even when auto_close is set, so the dialog stays until
    // answered.
    layout.auto_close_ms = options.auto_close && options.auto_close_ms > 0 ? options.auto_close_ms : 0;
    layout.text = normalise_line_breaks(text);

    // Plain messages keep the default single Read button. Their scroll test measures the text as
    // given, before normalising: 151 characters scroll and 150 do not.
    if (options.mode == QLatin1String("dlg")) {
        layout.buttons = Buttons::YesNo;
    } else if (options.mode == QLatin1String("long_dlg")) {
        layout.buttons = Buttons::YesNo;
        layout.scrolling = true;
    } else if (options.mode == QLatin1String("HELP") || text.contains(QLatin1String("HELP"))) {
        // Asked for by the caller (the login refusals, a missing point
        // password), or marked in the text itself.
        layout.help = true;
        layout.scrolling = true;
        // A "HELP" inside the text counts only when the mode is neither dlg nor long_dlg. Help
        // messages keep the Read button; the help lines follow a blank line.
        layout.text += QStringLiteral("\n\n") + from_dictionary(dictionary, 5, message_texts::instructions_line())
                     + QLatin1Char('\n') + from_dictionary(dictionary, 6, message_texts::support_line());
    } else {
        layout.scrolling = text.size() > kLongPlainText;
    }
    return layout;
}
