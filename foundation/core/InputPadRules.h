#pragma once

#include "UserPort.h"

#include <QString>
#include <QStringList>
#include <optional>

// How the input pad behaves for one request: which keys it offers, what may
// be typed, and what it answers. The pad itself only lays the keys out.
class InputPadRules
{
public:
    explicit InputPadRules(const InputRequest& request);

    bool is_number() const { return !request_.is_password && !request_.text; }
    bool masked() const { return request_.is_password; }
    // Red captions warn that a password is being typed.
    bool alarm_captions() const { return request_.is_password; }

    bool shows_point() const;
    bool shows_fractions() const;
    // A password has no decimal point and no fractions to offer.
    bool sign_keys_enabled() const { return !request_.is_password; }

    // Whether the field may hold `typed` (checked on every key, so a number
    // field never holds a letter).
    bool accepts(const QString& typed) const;

    // What the pad answers for `typed`: a password or text as typed; a number
    // in the program's decimal form ("," read as "."); the initial value when
    // a number was left empty. Nothing when `typed` is not a number yet (".").
    std::optional<QString> result(const QString& typed) const;

    // The text the field starts with (numbers start empty, showing the
    // initial value as a hint).
    QString starting_text() const;

    static const QStringList& fractions();

private:
    InputRequest request_;
};
