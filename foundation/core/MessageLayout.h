#pragma once

#include "UserPort.h"

#include <QString>

class InterfaceDictionary;

// The sound a message plays, by the caller's sound number.
enum class MessageSound { None, Error, Information, Warning, Question, Beep };

// What the message dialog shows for one call of show_message: which buttons,
// whether the text needs a scrolling box, the help lines, the captions (from
// the interface dictionary when a translation is loaded). Worked out here so
// that the dialog only lays it out.
struct MessageLayout
{
    enum class Buttons { YesNo, Read };

    Buttons buttons = Buttons::Read;
    bool scrolling = false;   // the text sits in a scrolling box
    bool help = false;        // a help text with the support lines under it
    QString text;             // line breaks normalised; help lines already added
    QString sync_hint;        // empty unless the caller asked for it
    QString yes_caption;
    QString no_caption;
    QString read_caption;
    MessageSound sound = MessageSound::None;
    int auto_close_ms = 0;    // 0: stays until answered

    static MessageLayout for_message(const QString& text, const MessageOptions& options,
                                     const InterfaceDictionary* dictionary = nullptr);
};

// The dialog's texts as designed; the dictionary's screen 9 may replace them.
namespace message_texts {
inline constexpr int kDictionaryScreen = 9;
inline QString caption() { return QStringLiteral("ВНИМАНИЕ!"); }
inline QString yes() { return QStringLiteral("Да"); }
inline QString read() { return QStringLiteral("Прочитано"); }
inline QString no() { return QStringLiteral("Нет"); }
inline QString sync_hint()
{
    return QStringLiteral("* Не рекомендуется отменять синхронизацию, в этом случае достоверность данных в базе не гарантируется.");
}
inline QString instructions_line()
{
    return QStringLiteral("Инструкции по работе с программой смотрите в разделе \"Помощь\" вашего личного кабинета на сайте.");
}
inline QString support_line()
{
    return QStringLiteral("По всем вопросам можете писать в техническую поддержку из своего личного кабинета.");
}
} // namespace message_texts

// Texts come from code written for Windows with "\n\r" as well as "\r\n";
// both (and a lone "\r") become one line break.
QString normalise_line_breaks(const QString& text);

MessageSound message_sound(int sound_number);
