/*
 * Chooses between the program with screens and a one-shot command. --help and --version are
 * answered before any Qt object exists; otherwise the command words decide whether a plain
 * QCoreApplication or ZerimoApplication is made, and QCoreApplication needs no display. With no
 * positional arguments run_gui starts the screens. The other paths build an AppContext on a
 * ConsolePort, check the settings file except for config, and dispatch to headless; an unknown
 * command prints the usage text and returns 2.
 */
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
#include <cstring>
#include <memory>

namespace {

// The program folder: given on the command line, else the executable's folder
// when it is writable, else the user's data folder.
QString choose_data_dir(const QString& given)
{
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    const QString exe_dir = QCoreApplication::applicationDirPath();
    // The executable's folder is used only when writable, so a copy installed in a read-only
    // folder falls back to the per-user data folder.
    if (QFileInfo(exe_dir).isWritable())
        return exe_dir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool is_headless(int argc, char** argv)
{
    // This runs before any application object exists, so it scans raw argv, and any argument equal
    // to a command word counts, in any position.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "db-check" || arg == "config" || arg == "option" || arg == "sync")
            return true;
    }
    return false;
}

// The commands and options, one line each: printed by --help (and made
// into the package's manual page) and, on a wrong command, to the error output.
const char kUsage[] =
    "usage: zerimo [OPTIONS] [COMMAND]\n"
    "\n"
    "Commands:\n"
    "  (no command)              the program with its screens\n"
    "  db-check                  connect and check the local database\n"
    "  sync                      log in to the back office and synchronise once\n"
    "  config get KEY            print a workstation setting\n"
    "  config set KEY [VALUE]    write a workstation setting (secrets from standard input)\n"
    "  option get KEY            print an option of the local database\n"
    "  option set KEY VALUE      write an option of the local database\n"
    "\n"
    "Options:\n"
    "  --data-dir DIR            program folder (databases, reports, logs)\n"
    "  --settings FILE           workstation settings store file\n"
    "  --ready-file FILE         written when the login pad is ready\n"
    "  --yes                     answer \"Да\" to the questions of a headless command\n"
    "  -h, --help                print this text\n"
    "  -v, --version             print the version and its build date\n";

int usage()
{
    std::fputs(kUsage, stderr);
    // 2 is the exit code for wrong usage, as in the headless commands.
    return 2;
}

// --help and --version answer at once, with no screen and no database.
bool asks_only(int argc, char** argv, const char* long_name, const char* short_name)
{
    // Arguments must match whole, so "-hv" or "--helpx" are not taken for these.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], long_name) == 0 || std::strcmp(argv[i], short_name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (asks_only(argc, argv, "--help", "-h")) {
        std::fputs("Zerimo Front: the front-office program of a cloud point of sale.\n\n", stdout);
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (asks_only(argc, argv, "--version", "-v")) {
        std::printf("zerimo %s\n", version_caption().toUtf8().constData());
        return 0;
    }
    // The object is held by its base type; run_gui later casts it back to QApplication, which
    // relies on ZerimoApplication having been made when no command word appears.
    std::unique_ptr<QCoreApplication> app;
    if (is_headless(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<ZerimoApplication>(argc, argv);
    // These names are set before the data folder is chosen, because AppDataLocation is built from
    // them.
    QCoreApplication::setApplicationName(QStringLiteral("Zerimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zerimo"));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("Program folder (databases, reports, logs)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Workstation settings store file."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("ready-file"), QStringLiteral("Written when the login pad is ready."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Answer \"Да\" to the questions of a headless command.")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("db-check | config get KEY | config set KEY [VALUE]"));
    // On an unknown option, process prints an error and ends the program.
    parser.process(*app);

    const QStringList args = parser.positionalArguments();
    const QString data_dir = choose_data_dir(parser.value(QStringLiteral("data-dir")));
    // The folder is created up front, so both the screens and the commands find it in place.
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
    // db-check and sync take no further words; any extra ones fall through to usage.
    if (command == QLatin1String("db-check") && args.size() == 1)
        return headless::db_check(ctx);
    if (command == QLatin1String("sync") && args.size() == 1)
        return headless::sync(ctx);
    // config and option get the words after the command and check their counts themselves.
    if (command == QLatin1String("config"))
        return headless::config(ctx, args.mid(1));
    if (command == QLatin1String("option"))
        return headless::option(ctx, args.mid(1));
    return usage();
}
