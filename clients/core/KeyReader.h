#pragma once

#include <QString>
#include <QStringList>
#include <deque>

// The key tag reader: one call "FRID" with the text "run_FRID"; an answer
// whose first text is "ok" holds the key's code in its third text.
class KeyReader
{
public:
    virtual ~KeyReader() = default;
    virtual QStringList FRID(const QString& command) = 0;

    // The code of a read key; empty when the reader gave none.
    static QString code_of(const QStringList& answer)
    {
        return answer.value(0) == QLatin1String("ok") ? answer.value(2).trimmed() : QString();
    }
};

// A reader for tests and the demo: hands out the keys it was given, in order.
class EmulatedKeyReader : public KeyReader
{
public:
    void put_key(const QString& code) { keys_.push_back(code); }
    QStringList FRID(const QString& command) override
    {
        if (command != QLatin1String("run_FRID") || keys_.empty())
            return {QStringLiteral("error"), QStringLiteral("Ключ не приложен")};
        const QString code = keys_.front();
        keys_.pop_front();
        return {QStringLiteral("ok"), QString(), code};
    }

private:
    std::deque<QString> keys_;
};
