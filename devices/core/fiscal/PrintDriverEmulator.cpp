/*
 * Emulates the printer driver library with files in the state directory. Each print call reads the
 * counter from the JSON state, writes the next number back, then appends the given lines, a number
 * line and a cut mark to the tape, and answers "OK" with that number. The faults set by fail_next
 * and throw_next are used once and cleared through std::exchange. remove_operation hides one name
 * from has_operation.
 */
#include "PrintDriverEmulator.h"

#include "AutomationObject.h"
#include "tape_layout.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

PrintDriverEmulator::PrintDriverEmulator(QString state_dir) : dir_(std::move(state_dir)) {}

// Only the two operation names count as present; the one set by remove_operation reports absent.
bool PrintDriverEmulator::has_operation(const QString& name) const
{
    return name != missing_
        && (name == QLatin1String("ExtSettingPrintOperation") || name == QLatin1String("ExtPrintDriverOperation"));
}

QString PrintDriverEmulator::tape_file() const { return QDir(dir_).filePath(QStringLiteral("fiscal_tape_printdriver.txt")); }

QStringList PrintDriverEmulator::tape() const
{
    // A missing tape gives an empty list. The final newline would leave an empty last element,
    // which is dropped.
    QFile f(tape_file());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int PrintDriverEmulator::last_document_number() const
{
    QFile f(QDir(dir_).filePath(QStringLiteral("fiscal_state_printdriver.json")));
    // Without a state file the counter reads 0, so the first receipt is numbered 1.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("document_number")).toInt();
}

void PrintDriverEmulator::set_number(int n) const
{
    QDir().mkpath(dir_);
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous number in
    // place.
    QSaveFile f(QDir(dir_).filePath(QStringLiteral("fiscal_state_printdriver.json")));
    if (!f.open(QIODevice::WriteOnly))
        throw DeviceError(QStringLiteral("Нет доступа к файлу состояния"));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("document_number"), n}}).toJson());
    if (!f.commit())
        throw DeviceError(QStringLiteral("Нет доступа к файлу состояния"));
}

QStringList PrintDriverEmulator::ExtSettingPrintOperation()
{
    // The pending failure text is shared with ExtPrintDriverOperation; whichever of the two is
    // called first returns it and clears it.
    if (!fail_text_.isEmpty())
        return {QStringLiteral("Error"), std::exchange(fail_text_, {})};
    return {QStringLiteral("OK"), QStringLiteral("Принтер готов к работе")};
}

QStringList PrintDriverEmulator::ExtPrintDriverOperation(quintptr, int, const QStringList& lines,
                                                         const QStringList& settings)
{
    // A pending throw takes precedence over a pending failure text.
    if (!throw_text_.isEmpty())
        throw DeviceError(std::exchange(throw_text_, {}));
    if (!fail_text_.isEmpty())
        return {QStringLiteral("Error"), std::exchange(fail_text_, {})};
    if (settings.size() != 5)
        return {QStringLiteral("Error"), QStringLiteral("Неверное число параметров")};
    last_settings_ = settings;
    // For example, a stored 41 gives receipt 42, which is written back before the tape is opened.
    const int number = last_document_number() + 1;
    set_number(number);
    QDir().mkpath(dir_);
    QFile f(tape_file());
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return {QStringLiteral("Error"), QStringLiteral("Нет доступа к файлу ленты")};
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    bytes += tape_layout::columns(QStringLiteral("ФП"), QString::number(number)).toUtf8() + '\n';
    bytes += tape_layout::cut_mark().toUtf8() + '\n';
    f.write(bytes);
    return {QStringLiteral("OK"), QString::number(number)};
}
