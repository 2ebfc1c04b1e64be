/*
 * Derives the input pad's keys, typing limits and final answer from one InputRequest. Password and
 * text requests pass through as typed. A number request is checked on each key and normalized when
 * done.
 */
#include "InputPadRules.h"

#include "texts.h"

#include <QRegularExpression>

namespace {

// More digits than a double keeps exactly would come back changed.
constexpr int kMaxNumberLength = 15;
constexpr int kMaxTextLength = 255;

} // namespace

InputPadRules::InputPadRules(const InputRequest& request) : request_(request) {}

const QStringList& InputPadRules::fractions()
{
    static const QStringList list{QStringLiteral("0.25"), QStringLiteral("0.33"), QStringLiteral("0.5"),
                                  QStringLiteral("0.75")};
    return list;
}

bool InputPadRules::shows_point() const
{
    // Text requests show the point too, so only a whole-number field hides it.
    return request_.is_password || request_.text || !request_.whole_numbers;
}

bool InputPadRules::shows_fractions() const
{
    return request_.is_password || (is_number() && !request_.whole_numbers);
}

bool InputPadRules::accepts(const QString& typed) const
{
    // Text and passwords are limited only in length, to 255 characters.
    if (!is_number())
        return typed.size() <= kMaxTextLength;
    if (typed.size() > kMaxNumberLength)
        return false;
    static const QRegularExpression whole(QStringLiteral("^[0-9]*$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*([.,][0-9]*)?$"));
    // Both "12,5" and "12." match the decimal pattern, so a half-typed number is not refused while
    // it is being typed.
    return (request_.whole_numbers ? whole : decimal).match(typed).hasMatch();
}

std::optional<QString> InputPadRules::result(const QString& typed) const
{
    if (!is_number())
        return typed;
    if (typed.trimmed().isEmpty())
        return request_.initial;
    // A lone "." passes accepts() but does not parse, so the answer is nothing until a digit
    // follows.
    if (!accepts(typed))
        return std::nullopt;
    bool ok = false;
    const double value = texts::parse_decimal(typed, &ok);
    if (!ok)
        return std::nullopt;
    return texts::general_number(value);
}

QString InputPadRules::starting_text() const
{
    return request_.text ? request_.initial : QString();
}
