#include "AppContext.h"
#include "ConsolePort.h"
#include "GuiRun.h"
#include "HeadlessCommands.h"
#include "ZerimoApplication.h"
#include "settings_check.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

// The program folder: given on the command line, else the executable's folder
// when it is writable, else the user's data folder.
QString choose_data_dir(const QString& given)
{
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (QFileInfo(exe_dir).isWritable())
        return exe_dir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool is_headless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "db-check" || arg == "config" || arg == "option" || arg == "sync")
            return true;
    }
    return false;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: zerimo [--data-dir DIR] [--settings FILE] [--yes] [COMMAND]\n"
                 "  (no command)              the program with its screens\n"
                 "  db-check                  connect and check the local database\n"
                 "  sync                      log in to the back office and synchronise once\n"
                 "  config get KEY            print a workstation setting\n"
                 "  config set KEY [VALUE]    write a workstation setting (secrets from standard input)\n"
                 "  option get KEY            print an option of the local database\n"
                 "  option set KEY VALUE      write an option of the local database\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (is_headless(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<ZerimoApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("Program folder (databases, reports, logs)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Workstation settings store file."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("ready-file"), QStringLiteral("Written when the login pad is ready."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Answer \"Да\" to the questions of a headless command.")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("db-check | config get KEY | config set KEY [VALUE]"));
    parser.process(*app);

    const QStringList args = parser.positionalArguments();
    const QString data_dir = choose_data_dir(parser.value(QStringLiteral("data-dir")));
    QDir().mkpath(data_dir);
    if (args.isEmpty())
        return run_gui(static_cast<QApplication&>(*app), data_dir, parser.value(QStringLiteral("settings")),
                       parser.value(QStringLiteral("ready-file")));

    ConsolePort port(parser.isSet(QStringLiteral("yes")));
    AppContext ctx(AppPaths::standard(data_dir, parser.value(QStringLiteral("settings"))), port);

    const QString command = args.first();
    // The settings name the database: commands that start the workstation
    // refuse a damaged file; `config` stays open to inspect and repair it.
    if (command != QLatin1String("config")) {
        const QString damage = settings_damage(ctx.settings().file_name(), ctx.installation());
        if (!damage.isEmpty()) {
            std::fprintf(stderr, "%s\n", damage.toUtf8().constData());
            return 1;
        }
    }
    if (command == QLatin1String("db-check") && args.size() == 1)
        return headless::db_check(ctx);
    if (command == QLatin1String("sync") && args.size() == 1)
        return headless::sync(ctx);
    if (command == QLatin1String("config"))
        return headless::config(ctx, args.mid(1));
    if (command == QLatin1String("option"))
        return headless::option(ctx, args.mid(1));
    return usage();
}
