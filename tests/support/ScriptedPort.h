#pragma once

#include "UserPort.h"

#include <QStringList>
#include <deque>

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

    bool show_message(const QString& text, const MessageOptions& options = {}) override;
    std::optional<QString> input_value(const InputRequest& request) override;
    std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>& choices) override;

    // Every text shown (messages and questions) in order.
    const QStringList& shown() const { return shown_; }
    bool was_shown(const QString& fragment) const;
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
    QStringList shown_;
};
