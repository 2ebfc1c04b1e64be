#pragma once

#include <QHash>
#include <QPair>
#include <QString>

// Replacement texts for the screens, read once at start from "dic.csv" in the
// program folder. Each line is "screen;entry;text0;text1" (a missing field
// reads as empty). The file counts only when its last line belongs to screen
// 20: that is how a complete translation marks itself, so a half-copied file
// never leaves the screens in a mix of languages. Without it every screen
// keeps its designed texts.
class InterfaceDictionary
{
public:
    // Reads `data_dir`/dic.csv (UTF-8). `language` is 0 or 1; anything else
    // counts as 0. Answers whether the dictionary is now in use.
    bool load(const QString& data_dir, int language);

    bool in_use() const { return in_use_; }
    int language() const { return language_; }

    // The text of `entry` on `screen` in the chosen language; `designed` when
    // the dictionary is not in use or holds no text there.
    QString text(int screen, int entry, const QString& designed) const;

    // The language from the workstation option default_lang: "1" is the
    // second language, anything else (unreadable included) the first.
    static int language_from_option(const QString& default_lang);

    static QString file_name() { return QStringLiteral("dic.csv"); }

private:
    using Key = QPair<int, int>; // screen, entry
    QHash<Key, QPair<QString, QString>> entries_;
    bool in_use_ = false;
    int language_ = 0;
};
