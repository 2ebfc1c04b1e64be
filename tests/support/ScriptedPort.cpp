#include "ScriptedPort.h"

#include <gtest/gtest.h>

ScriptedPort::~ScriptedPort()
{
    EXPECT_TRUE(yes_no_.empty()) << "scripted yes/no answers were never asked for";
    EXPECT_TRUE(inputs_.empty()) << "scripted inputs were never asked for";
    EXPECT_TRUE(employees_.empty()) << "scripted employee choices were never asked for";
}

void ScriptedPort::answer_yes_no(bool answer, const QString& expected) { yes_no_.push_back({answer, expected}); }
void ScriptedPort::answer_input(std::optional<QString> value) { inputs_.push_back(std::move(value)); }
void ScriptedPort::answer_employee(std::optional<int> id) { employees_.push_back(id); }

bool ScriptedPort::show_message(const QString& text, const MessageOptions& options)
{
    shown_.append(text);
    if (!options.mode.contains(QLatin1String("dlg")))
        return false;
    if (yes_no_.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const YesNo next = yes_no_.front();
    yes_no_.pop_front();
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
    if (!id)
        return std::nullopt;
    for (const EmployeeChoice& c : choices)
        if (c.id == *id)
            return c;
    ADD_FAILURE() << "employee " << *id << " is not among the choices";
    return std::nullopt;
}

bool ScriptedPort::was_shown(const QString& fragment) const
{
    for (const QString& text : shown_)
        if (text.contains(fragment))
            return true;
    return false;
}
