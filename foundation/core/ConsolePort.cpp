/*
 * Answers the program's questions in a headless run by printing to the given stream. Messages are
 * echoed, and a yes/no question gets the answer fixed at construction. Every request for typed
 * input, a list choice or an employee comes back empty.
 */
#include "ConsolePort.h"

ConsolePort::ConsolePort(bool answer_yes, std::FILE* out) : answer_yes_(answer_yes), out_(out) {}

bool ConsolePort::show_message(const QString& text, const MessageOptions& options)
{
    // Only a mode containing "dlg" is a question; for any other mode the answer is false whatever
    // answer_yes_ holds.
    const bool asks = options.mode.contains(QLatin1String("dlg"));
    QString shown = text;
    // Both two-character line breaks become a single "\n", so the console shows no stray carriage
    // returns.
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    std::fprintf(out_, "%s\n", shown.toUtf8().constData());
    if (asks)
        std::fprintf(out_, "  -> %s\n", answer_yes_ ? "Да (--yes)" : "Нет");
    std::fflush(out_);
    return asks && answer_yes_;
}

std::optional<QString> ConsolePort::input_value(const InputRequest& request)
{
    std::fprintf(out_, "%s: no input in a headless run\n", request.caption.toUtf8().constData());
    return std::nullopt;
}

std::optional<EmployeeChoice> ConsolePort::select_employee(const QList<EmployeeChoice>&)
{
    return std::nullopt;
}

ListChoiceAnswer ConsolePort::choose_from_list(const ListChoiceRequest& request)
{
    std::fprintf(out_, "%s: no choice in a headless run\n", request.captions.join(QLatin1String(", ")).toUtf8().constData());
    return {};
}

std::optional<QString> ConsolePort::edit_text(const TextRequest& request)
{
    std::fprintf(out_, "%s: nothing can be typed in a headless run\n", request.caption.toUtf8().constData());
    return std::nullopt;
}
