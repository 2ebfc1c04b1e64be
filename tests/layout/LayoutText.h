/*
 * Helpers used by the layout checks to measure text: they strip mnemonic ampersands, turn rich
 * text into plain text, and size plain text one line per line break.
 */
#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextDocumentFragment>

// How much room a text takes as Qt draws it on one line per line break.
namespace layout_text {

inline QString without_mnemonic(QString text)
{
    // A doubled ampersand stands for a literal one: it is parked on U+0001 while single ampersands
    // are removed, so "Save && &Quit" becomes "Save & Quit".
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

inline QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

inline QSize plain_size(const QFontMetrics& metrics, const QString& text)
{
    // Carriage returns are dropped and lines split at line feeds; two lines with 20 px height and
    // 2 px leading need 42 px.
    const QStringList lines = QString(text).replace(QLatin1String("\r"), QString()).split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, int(lines.size()) * metrics.height() + int(lines.size() - 1) * std::max(0, metrics.leading())};
}

} // namespace layout_text
