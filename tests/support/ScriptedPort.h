#pragma once

#include "UserPort.h"

#include <QStringList>
#include <deque>
#include <functional>

// The user port of tests: answers questions from a script, records every
// text shown, and fails the test on a question nobody scripted.
class ScriptedPort : public UserPort
{
public:
    ~ScriptedPort() override;

    // Scripts the answer to the next yes/no question; when `expected` is not
    // empty the question must contain it.
    void answer_yes_no(bool answer, const QString& expected = {});
    void answer_input(std::optional<QString> value);
    void answer_employee(std::optional<int> id);
    // Scripts the list picker: result 1 chooses `row`, 0 cancels, 2 is "Прим. ручные".
    void answer_choice(int result, int row = 0);
    // Scripts the touch keyboard: the typed text, or nothing for a cancel.
    void answer_text(std::optional<QString> value);

    bool show_message(const QString& text, const MessageOptions& options = {}) override;
    std::optional<QString> input_value(const InputRequest& request) override;
    std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>& choices) override;
    ListChoiceAnswer choose_from_list(const ListChoiceRequest& request) override;
    std::optional<QString> edit_text(const TextRequest& request) override;
    // The last request of the touch keyboard.
    const TextRequest& last_text_request() const { return last_text_; }
    // The last list the picker showed.
    const ListChoiceRequest& last_list() const { return last_list_; }

    // Every text shown (messages and questions) in order.
    const QStringList& shown() const { return shown_; }
    // Runs while a message is on the screen (before it is answered): what
    // the program holds meanwhile is what a person's reading time holds up.
    std::function<void(const QString&)> while_shown;
    bool was_shown(const QString& fragment) const;
    // How the last message was to be shown (its auto-close time).
    const MessageOptions& last_message_options() const { return last_options_; }
    void clear() { shown_.clear(); }

private:
    struct YesNo
    {
        bool answer;
        QString expected;
    };
    std::deque<YesNo> yes_no_;
    std::deque<std::optional<QString>> inputs_;
    std::deque<std::optional<int>> employees_;
    std::deque<ListChoiceAnswer> choices_;
    std::deque<std::optional<QString>> texts_;
    TextRequest last_text_;
    ListChoiceRequest last_list_;
    QStringList shown_;
    MessageOptions last_options_;
};
