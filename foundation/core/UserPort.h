#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The one door from the logic to the person at the screen. The GUI answers
// with its dialogs (message dialog, input pad, employee picker); tests answer
// from a script; headless commands answer on the console. Logic never opens a
// dialog itself.

// How the message dialog shows a text and whether it asks.
struct MessageOptions
{
    QString mode;                   // "dlg" asks yes/no, "long_dlg" the same in a scrolling box, else plain
    bool auto_close = false;        // closes itself after auto_close_ms
    bool key_mode = false;
    bool show_sync_warning = false; // adds the hint not to cancel a synchronisation
    int sound = -1;                 // 0 error, 1 and 4 information, 2 warning, 5 question, 6 beep
    int auto_close_ms = 0;

    // A plain message that closes itself after `ms`.
    static MessageOptions closing_after(int ms)
    {
        MessageOptions options;
        options.auto_close = true;
        options.auto_close_ms = ms;
        return options;
    }
};

// What the input pad asks for.
struct InputRequest
{
    QString caption = QStringLiteral("Введите количество");
    QString initial;
    bool is_password = false;
    bool whole_numbers = false; // no fraction keys
    bool text = false;          // free text rather than a number
};

// One line of the employee picker.
struct EmployeeChoice
{
    int id = 0;
    QString name;
};

// The list picker: rows of one to three columns under their captions.
struct ListChoiceRequest
{
    QStringList captions;          // one caption per shown column
    QList<QStringList> rows;       // the cell texts of each row, one per caption
    bool manual_note_button = false; // offers "Прим. ручные"
    int second_column_width = 0;   // pixels of the second column, 0 to share the width
};

// What the text keyboards ask for: the comment dialog (several lines,
// "Добавить"/"Отмена") or the one-line text keyboard ("Принять"/"Закрыть").
struct TextRequest
{
    QString caption;
    QString text;               // the starting text
    bool multi_line = false;
    bool english_first = false; // the English layout first (interface language 1)
};

// What the person did in the list picker.
struct ListChoiceAnswer
{
    int result = 0; // 0 cancelled, 1 a row was chosen, 2 "Прим. ручные"
    int row = -1;   // the chosen row when result is 1
};

class UserPort
{
public:
    virtual ~UserPort() = default;

    // Shows a message; answers true when the person chose "Да" (only "dlg" modes ask).
    virtual bool show_message(const QString& text, const MessageOptions& options = {}) = 0;

    // Asks for a value; nothing when the person cancelled. Numbers come back
    // in the program's decimal form ("," read as "."), passwords unchanged.
    virtual std::optional<QString> input_value(const InputRequest& request) = 0;

    // Lets the person pick one of `choices`; nothing when cancelled.
    virtual std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>& choices) = 0;

    // Lets the person pick a row of a list ("Принять"/"Отмена").
    virtual ListChoiceAnswer choose_from_list(const ListChoiceRequest& request) = 0;

    // Lets the person type a text on the touch keyboard; nothing when cancelled.
    virtual std::optional<QString> edit_text(const TextRequest& request) = 0;

    // The yes/no question ("Да"/"Нет") of the message dialog.
    bool ask_yes_no(const QString& text)
    {
        MessageOptions options;
        options.mode = QStringLiteral("dlg");
        options.sound = 5;
        return show_message(text, options);
    }
};
