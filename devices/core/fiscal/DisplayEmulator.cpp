/*
 * Emulates the customer display. perform checks the Enable property, then changes the two held
 * lines according to the method, and each accepted method rewrites a text file in the state folder
 * through show. A write that fails raises DeviceError for the driver's caller to catch.
 */
#include "DisplayEmulator.h"

#include <QDir>
#include <QSaveFile>

DisplayEmulator::DisplayEmulator(const QString& state_dir, const Clock& clock)
    : EmulatedDevice(QStringLiteral("display"), state_dir, clock), state_dir_(state_dir)
{
}

QString DisplayEmulator::display_file() const { return QDir(state_dir_).filePath(QStringLiteral("customer_display.txt")); }

QString DisplayEmulator::describe(int code) const
{
    switch (code) {
    case kOk: return QStringLiteral("Ошибок нет");
    case kNotEnabled: return QStringLiteral("Дисплей не включен");
    case kBadArgument: return QStringLiteral("Неверный параметр");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

int DisplayEmulator::perform(const QString& method, const QVariantList& args)
{
    // Enable is checked before the method name, so even an unknown method answers kNotEnabled
    // while the display is off.
    if (!prop(QStringLiteral("Enable")).toBool())
        return kNotEnabled;
    if (method == QLatin1String("cleardispl")) {
        line1_.clear();
        line2_.clear();
        running_ = false;
        show();
        return kOk;
    }
    if (method == QLatin1String("frunstr")) {
        if (args.size() != 2)
            return kBadArgument;
        const int n = args[0].toInt();
        if (n != 1 && n != 2)
            return kBadArgument;
        // A running string scrolls through the whole text; the window shows 20 characters.
        (n == 1 ? line1_ : line2_) = args[1].toString();
        running_ = true;
        show();
        return kOk;
    }
    if (method == QLatin1String("enterstr")) {
        if (args.size() != 1)
            return kBadArgument;
        const QString text = args[0].toString().leftJustified(2 * kLineWidth, ' ', true);
        line1_ = text.left(kLineWidth);
        line2_ = text.mid(kLineWidth);
        running_ = false;
        show();
        return kOk;
    }
    return kBadArgument;
}

void DisplayEmulator::show()
{
    QDir().mkpath(state_dir_);
    // QSaveFile writes to a temporary file and replaces the display file only on commit, so a
    // reader never sees half a write; any failure raises DeviceError, which CustomerDisplayDriver
    // logs.
    QSaveFile f(display_file());
    if (!f.open(QIODevice::WriteOnly))
        throw DeviceError(QStringLiteral("Нет доступа к файлу ") + display_file());
    f.write((line1_ + '\n' + line2_ + '\n').toUtf8());
    if (!f.commit())
        throw DeviceError(QStringLiteral("Нет доступа к файлу ") + display_file());
}
