/*
 * Parses the semicolon-separated dictionary into a hash keyed by screen and entry, holding both
 * language texts. It keeps the hash only when the last non-blank line belongs to the closing
 * screen. Lookups fall back to the designed text.
 */
#include "InterfaceDictionary.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kClosingScreen = 20;

int number_field(const QStringList& fields, int index)
{
    // A missing or unreadable number reads as -1, which load() skips.
    if (index >= fields.size())
        return -1;
    bool ok = false;
    const int value = fields.at(index).trimmed().toInt(&ok);
    return ok ? value : -1;
}

QString text_field(const QStringList& fields, int index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

} // namespace

bool InterfaceDictionary::load(const QString& data_dir, int language)
{
    entries_.clear();
    in_use_ = false;
    // Reset first, so a failed or incomplete load leaves nothing from an earlier load in use.
    language_ = language == 1 ? 1 : 0;

    QFile file(QDir(data_dir).filePath(file_name()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Files saved by Windows editors often start with a byte-order mark.
    QString content = QString::fromUtf8(file.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

    int last_screen = -1;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines (a trailing line break, an empty line an editor added)
        // hold no entry and do not count as the last line.
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(';'));
        // Set for every non-blank line, readable or not, so an unreadable last line also leaves
        // the dictionary unused.
        last_screen = number_field(fields, 0);
        const int entry = number_field(fields, 1);
        if (last_screen < 0 || entry < 0)
            continue;
        // A repeated screen and entry pair replaces the earlier one, so the later line wins.
        entries_.insert(Key(last_screen, entry), {text_field(fields, 2), text_field(fields, 3)});
    }
    in_use_ = last_screen == kClosingScreen;
    if (!in_use_)
        entries_.clear();
    return in_use_;
}

QString InterfaceDictionary::text(int screen, int entry, const QString& designed) const
{
    if (!in_use_)
        return designed;
    const auto it = entries_.constFind(Key(screen, entry));
    if (it == entries_.constEnd())
        return designed;
    const QString& found = language_ == 1 ? it->second : it->first;
    // An empty text in the chosen language falls back to the designed text rather than blanking
    // the control.
    return found.isEmpty() ? designed : found;
}

int InterfaceDictionary::language_from_option(const QString& default_lang)
{
    bool ok = false;
    const int value = default_lang.trimmed().toInt(&ok);
    // " 1 " reads as 1 after trimming; "2" or "x" give 0.
    return ok && value == 1 ? 1 : 0;
}
