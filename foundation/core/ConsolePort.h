#pragma once

#include "UserPort.h"

#include <cstdio>

// The user port of the headless commands: messages go to standard error, every
// question is answered with a fixed answer (an administrator's --yes), and
// nothing can be typed in or picked.
class ConsolePort : public UserPort
{
public:
    explicit ConsolePort(bool answer_yes, std::FILE* out = stderr);

    bool show_message(const QString& text, const MessageOptions& options = {}) override;
    std::optional<QString> input_value(const InputRequest& request) override;
    std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>& choices) override;
    ListChoiceAnswer choose_from_list(const ListChoiceRequest& request) override;
    std::optional<QString> edit_text(const TextRequest& request) override;

private:
    bool answer_yes_;
    std::FILE* out_;
};
