/*
 * Keeps each kind of scripted answer in its own first-in first-out queue, and the matching
 * UserPort method pops the front answer when the program asks. Each request except the employee
 * picker records its caption or text in shown_. A request that finds its queue empty adds a
 * nonfatal failure and returns the cancel value. The destructor reports any answers left unused,
 * so a script has to match the questions asked.
 */
#include "ScriptedPort.h"

#include <gtest/gtest.h>

ScriptedPort::~ScriptedPort()
{
    // This runs when the port is destroyed, so leftover answers are reported at the end of the
    // test.
    EXPECT_TRUE(yes_no_.empty()) << "scripted yes/no answers were never asked for";
    EXPECT_TRUE(inputs_.empty()) << "scripted inputs were never asked for";
    EXPECT_TRUE(employees_.empty()) << "scripted employee choices were never asked for";
    EXPECT_TRUE(choices_.empty()) << "scripted list choices were never asked for";
    EXPECT_TRUE(texts_.empty()) << "scripted texts were never asked for";
}

void ScriptedPort::answer_yes_no(bool answer, const QString& expected) { yes_no_.push_back({answer, expected}); }
void ScriptedPort::answer_input(std::optional<QString> value) { inputs_.push_back(std::move(value)); }
void ScriptedPort::answer_employee(std::optional<int> id) { employees_.push_back(id); }
void ScriptedPort::answer_choice(int result, int row) { choices_.push_back({result, row}); }
void ScriptedPort::answer_text(std::optional<QString> value) { texts_.push_back(std::move(value)); }

std::optional<QString> ScriptedPort::edit_text(const TextRequest& request)
{
    last_text_ = request;
    shown_.append(request.caption);
    if (texts_.empty()) {
        ADD_FAILURE() << "unexpected touch keyboard: " << request.caption.toStdString();
        return std::nullopt;
    }
    auto value = texts_.front();
    texts_.pop_front();
    return value;
}

ListChoiceAnswer ScriptedPort::choose_from_list(const ListChoiceRequest& request)
{
    last_list_ = request;
    // The picker's captions joined with | make up one shown entry.
    shown_.append(request.captions.join(QLatin1Char('|')));
    if (choices_.empty()) {
        ADD_FAILURE() << "unexpected list picker: " << request.captions.join(QLatin1Char('|')).toStdString();
        // Returns a default-constructed answer.
        return {};
    }
    const ListChoiceAnswer next = choices_.front();
    choices_.pop_front();
    // Only a choosing answer, result 1, is checked against the list: with 3 rows, row 2 passes and
    // row 3 fails. The answer is returned either way.
    if (next.result == 1 && (next.row < 0 || next.row >= request.rows.size()))
        ADD_FAILURE() << "row " << next.row << " is not in the list of " << request.rows.size();
    return next;
}

bool ScriptedPort::show_message(const QString& text, const MessageOptions& options)
{
    shown_.append(text);
    last_options_ = options;
    // The callback runs for every message, questions included, before any answer is taken.
    if (while_shown)
        while_shown(text);
    // Only a mode containing "dlg" makes a question that uses up a yes/no answer; other messages
    // return false and leave the queue alone.
    if (!options.mode.contains(QLatin1String("dlg")))
        return false;
    if (yes_no_.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const YesNo next = yes_no_.front();
    yes_no_.pop_front();
    // An empty expected fragment skips the check on the question's text.
    if (!next.expected.isEmpty()) {
        EXPECT_TRUE(text.contains(next.expected))
            << "question \"" << text.toStdString() << "\" lacks \"" << next.expected.toStdString() << "\"";
    }
    return next.answer;
}

std::optional<QString> ScriptedPort::input_value(const InputRequest& request)
{
    shown_.append(request.caption);
    if (inputs_.empty()) {
        ADD_FAILURE() << "unexpected input request: " << request.caption.toStdString();
        return std::nullopt;
    }
    auto value = inputs_.front();
    inputs_.pop_front();
    return value;
}

std::optional<EmployeeChoice> ScriptedPort::select_employee(const QList<EmployeeChoice>& choices)
{
    if (employees_.empty()) {
        ADD_FAILURE() << "unexpected employee picker";
        return std::nullopt;
    }
    const auto id = employees_.front();
    employees_.pop_front();
    // A scripted nullopt cancels the picker without looking at the choices.
    if (!id)
        return std::nullopt;
    // The first offered choice with the scripted id is returned.
    for (const EmployeeChoice& c : choices)
        if (c.id == *id)
            return c;
    ADD_FAILURE() << "employee " << *id << " is not among the choices";
    return std::nullopt;
}

bool ScriptedPort::was_shown(const QString& fragment) const
{
    // A substring match over every text recorded since the last clear().
    for (const QString& text : shown_)
        if (text.contains(fragment))
            return true;
    return false;
}
