/*
 * Entry point of the layout test binary. It takes --screen=WIDTHxHEIGHT out of the arguments,
 * writes an offscreen-platform configuration with one screen of that size, and passes -platform
 * offscreen:configfile=PATH to the test runner. It then runs all tests with the touch style and
 * deletes the file.
 */
#include "TestMain.h"
#include "touch_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstring>
#include <string>
#include <vector>

// The layout check's main: the offscreen platform gets a screen of the size
// that --screen=WIDTHxHEIGHT names (1024x768 when none), so that windows are
// sized and placed as on that touch screen.

namespace {

QtMessageHandler qt_default_handler = nullptr;

// Drops only the offscreen platform's propagateSizeHints warning and forwards every other message
// to the handler that was installed before.
void quiet_offscreen_noise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    qt_default_handler(type, context, message);
}

QString screen_configuration(int width, int height)
{
    const QJsonObject screen{{"name", "layout"}, {"x", 0}, {"y", 0}, {"width", width}, {"height", height},
                             {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
    const QJsonObject config{{"windowFrameMargins", false}, {"screens", QJsonArray{screen}}};
    // The process id in the name keeps concurrent runs with the same size from writing the same
    // file.
    const QString path = QDir::temp().filePath(QStringLiteral("zerimo-layout-screen-%1x%2-%3.json")
                                                   .arg(width)
                                                   .arg(height)
                                                   .arg(QCoreApplication::applicationPid()));
    QFile file(path);
    // When the file cannot be opened, the path is still returned, with no configuration written to
    // it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(config).toJson());
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    qt_default_handler = qInstallMessageHandler(quiet_offscreen_noise);
    int width = 1024, height = 768;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Only an exact --screen=digitsxdigits is taken out; for example, --screen=1280x800 gives
        // 1280 and 800. Anything else, including a malformed --screen, goes on to the test runner.
        const auto m = QRegularExpression(QStringLiteral("^--screen=(\\d+)x(\\d+)$")).match(arg);
        if (m.hasMatch()) {
            width = m.captured(1).toInt();
            height = m.captured(2).toInt();
            continue;
        }
        args.push_back(argv[i]);
    }
    const QString config = screen_configuration(width, height);
    std::string platform_arg = "offscreen:configfile=" + config.toStdString();
    // static keeps the flag's storage alive and writable, as argv entries are char*.
    static char platform_flag[] = "-platform";
    args.push_back(platform_flag);
    // platform_arg lives until main returns, so the pointer into its buffer stays valid for the
    // whole run.
    args.push_back(platform_arg.data());
    args.push_back(nullptr);
    // The trailing null pointer ends argv but is not counted in count.
    int count = int(args.size()) - 1;
    const int failed = run_all_tests<QApplication>(count, args.data(), [](QApplication& app) { apply_touch_style(app); });
    QFile::remove(config);
    return failed;
}
