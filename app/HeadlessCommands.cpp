/*
 * Runs the screenless commands against an AppContext, with each command printing progress to
 * standard output and errors to standard error, and returning the exit code that main hands back
 * (0 success, 1 failure, 2 wrong usage). db_check opens the stored database itself and reports
 * engine, files, version, integrity and the fiscal register state. option and sync first open the
 * stored workstation connection, and sync then logs in through TDM_HTTP and drives TDM_SYNC
 * through one full run. config works only on the settings store and never touches the database,
 * reading secret values from standard input with echo turned off.
 */
#include "HeadlessCommands.h"

#include "AppContext.h"
#include "DeviceBackend.h"
#include "TDM_BASE.h"
#include "TDM_HTTP.h"
#include "TDM_SYNC.h"
#include "sql_util.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace headless {

namespace {

void out(const QString& line)
{
    // Standard output is fully buffered when it is a pipe, so each line is flushed to reach a
    // reading script at once and in order with the error lines.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void err(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// One line from standard input, without echo when it is a terminal.
QString read_secret_line()
{
    // Only a terminal has echo to turn off and a prompt worth showing; piped input is read as it
    // comes.
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "Value: ");
        std::fflush(stderr);
        // The current terminal settings are saved so that exactly these are put back after the
        // line is read.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Clearing only ECHO keeps the rest of line input, so the user still ends the value with
        // Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        // With echo off, the Enter key left no line break on screen, so one is printed to standard
        // error after the settings are restored.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // Input with Windows line ends arrives with a trailing carriage return, which would otherwise
    // be stored as part of the value.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// Whether this workplace registers its sales, and on what: a register that
// is only emulated or missing is said in so many words.
QString fiscal_register_state(AppContext& ctx)
{
    TDM_BASE& base = ctx.base();
    // This call comes before ctx.run().idap is read below; its return value is discarded.
    base.get_IDAP_WPID();
    const QVariant use_fr = sql::scalar(base.dbConnect(), QStringLiteral("SELECT useFR FROM s_automated_point WHERE id = ?"),
                                        {ctx.run().idap.get()});
    // An invalid result means the query gave no value for this point id, which is reported as
    // settings not yet synchronised.
    if (!use_fr.isValid())
        return QStringLiteral("unknown (the workplace settings are not synchronised yet)");
    if (use_fr.toInt() != 1)
        return QStringLiteral("not used");
    const QString backend = ctx.settings().read(kDeviceBackendOption);
    // With the register in use, a non-empty warning from fiscal_backend_warning is printed instead
    // of the backend name; an empty one leaves the configured backend name as the answer.
    const QString warning = fiscal_backend_warning(true, backend);
    return warning.isEmpty() ? backend : warning;
}

} // namespace

int db_check(AppContext& ctx)
{
    TDM_BASE& base = ctx.base();
    TDM_BASE::ConnectionParams p = base.stored_params();
    // Stored parameters with no engine fall back to sqlite, so a fresh settings store is checked
    // as a local file database.
    if (p.base_type.isEmpty())
        p.base_type = QStringLiteral("sqlite");
    const bool mysql = sql::is_mysql_type(p.base_type);
    // Only file databases have file names to correct, and this runs before main_file_path is
    // printed and the connection is opened.
    if (!mysql)
        base.fix_database_file_names();

    out(QStringLiteral("engine: ") + p.base_type);
    out(QStringLiteral("database: ") + (mysql ? p.db_name + QStringLiteral(" on ") + p.server : base.main_file_path()));
    if (!base.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password)) {
        err(QStringLiteral("not connected"));
        return 1;
    }
    base.checkConfigTable(p.db_name, p.base_type);
    const bool logs = base.connectToLogsDb();
    // A log database that fails to connect is reported but does not fail the command; its
    // integrity line is then left out.
    out(QStringLiteral("log database: ") + base.log_file_path() + (logs ? QString() : QStringLiteral(" (not connected)")));
    // "-1" is the default passed to get_option when base_version is read.
    out(QStringLiteral("base_version: ") + base.get_option(QStringLiteral("base_version"), QStringLiteral("-1")));

    QString integrity;
    if (mysql) {
        // The server keeps its own files; the check reads every configuration row.
        integrity = sql::exec(base.dbConnect(), QStringLiteral("SELECT key_name FROM c_base")) ? QStringLiteral("ok")
                                                                                                  : QStringLiteral("failed");
    } else {
        // For SQLite, checkIntegrity fills the text that is compared with "ok" below.
        base.checkIntegrity(base.dbConnect(), &integrity);
    }
    out(QStringLiteral("integrity: ") + integrity);
    if (logs) {
        QString log_integrity;
        base.checkIntegrity(base.dbLogs(), &log_integrity);
        out(QStringLiteral("log integrity: ") + log_integrity);
    }
    out(QStringLiteral("fiscal register: ") + fiscal_register_state(ctx));
    // A database that fails its check is a failed check, whatever else worked.
    if (integrity != QLatin1String("ok")) {
        // The message names what the user must look at: the database name on a server, the file
        // path otherwise.
        err(QStringLiteral("Файл базы данных поврежден: ") + (mysql ? p.db_name : base.main_file_path()));
        return 1;
    }
    return 0;
}

int option(AppContext& ctx, const QStringList& args)
{
    // get takes exactly one key and set exactly a key and a value; any other count, such as
    // "option set KEY" alone, prints usage and returns 2 before any connection is tried.
    const bool get = args.size() == 2 && args[0] == QLatin1String("get");
    const bool set = args.size() == 3 && args[0] == QLatin1String("set");
    if (!get && !set) {
        err(QStringLiteral("usage: option get KEY | option set KEY VALUE"));
        return 2;
    }
    if (!ctx.base().connect_stored_workstation()) {
        err(QStringLiteral("not connected"));
        return 1;
    }
    // Once connected, either branch ends with exit code 0.
    if (get)
        out(ctx.base().get_option(args[1]));
    else
        ctx.base().set_option(args[1], args[2]);
    return 0;
}

int sync(AppContext& ctx)
{
    out(QStringLiteral("Подключение к базе..."));
    if (!ctx.base().connect_stored_workstation()) {
        err(QStringLiteral("not connected"));
        return 1;
    }
    TDM_HTTP http(ctx);
    http.resolve_base_address();
    http.logout_pause_ms = 0;
    http.offline_pause_ms = 0;
    out(QStringLiteral("Авторизация в облаке... ") + http.base_address());
    // One connection serves the login and the whole synchronisation run.
    const QSqlDatabase db = ctx.base().dbConnect();
    if (!http.auth(db)) {
        err(QStringLiteral("Вход в бэк-офис не удался (нужны сохраненные login и pass): ") + http.last_failure_cause());
        return 1;
    }
    ctx.base().get_IDAP_WPID();
    // An administrator's run sends as well: the counter is set the way the
    // "Синхронизация" button sets it.
    ctx.settings().write(QStringLiteral("sync_iteration_to_back"), QStringLiteral("4"));
    bool all_ok = true;
    TDM_SYNC sync(ctx, http);
    // full_run is handed this callback to print step names followed by "...".
    const auto print_step = [](const QString& step) { out(step + QStringLiteral("...")); };
    for (const TDM_SYNC::StepResult& step :
         sync.full_run(db, ctx.base().dbLogs(), QStringLiteral(__DATE__ " " __TIME__), print_step)) {
        out(step.step + (step.ok ? QStringLiteral(": ok") : QStringLiteral(": ошибка")));
        // A failed step makes the exit code 1, but every later step result is still printed.
        all_ok = all_ok && step.ok;
    }
    return all_ok ? 0 : 1;
}

int config(AppContext& ctx, const QStringList& args)
{
    WorkstationSettings& settings = ctx.settings();
    if (args.size() == 2 && args[0] == QLatin1String("get")) {
        const QString key = args[1];
        // A secret's value is never printed; only whether it is empty shows.
        if (WorkstationSettings::is_secret(key)) {
            out(settings.read(key).isEmpty() ? QStringLiteral("(not set)") : QStringLiteral("(secret set)"));
            return 0;
        }
        out(settings.read(key));
        return 0;
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == QLatin1String("set")) {
        const QString key = args[1];
        QString value;
        if (WorkstationSettings::is_secret(key)) {
            // Refusing a secret on the command line keeps it out of shell history and process
            // listings; such a call returns 2 and writes nothing.
            if (args.size() == 3) {
                err(QStringLiteral("%1 is a secret: give it on standard input, not on the command line").arg(key));
                return 2;
            }
            value = read_secret_line();
        } else {
            // A plain key needs its value as the third word; "config set KEY" for it is a usage
            // error.
            if (args.size() != 3) {
                err(QStringLiteral("usage: config set KEY VALUE"));
                return 2;
            }
            value = args[2];
        }
        // A failed write names the settings file and returns 1, apart from the usage errors that
        // return 2.
        if (!settings.write(key, value)) {
            err(QStringLiteral("could not write %1 to %2").arg(key, settings.file_name()));
            return 1;
        }
        return 0;
    }
    err(QStringLiteral("usage: config get KEY | config set KEY [VALUE]"));
    return 2;
}

} // namespace headless
