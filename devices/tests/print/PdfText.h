#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The text of a PDF file as pdftotext lays it out (poppler-utils); spaces
// between words are collapsed so a check does not depend on column widths.
inline QString pdf_text(const QString& path, bool collapse_spaces = true)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (collapse_spaces) {
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines << line.simplified();
        text = lines.join(QLatin1Char('\n'));
    }
    return text;
}
