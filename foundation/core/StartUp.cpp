/*
 * Runs the start sequence through run(), where any step answering false ends the start at once.
 * The GUI's hooks are optional std::function members, and each is tested before it is called.
 * Results that later screens read are kept in fields: the settings error, the disk warning and
 * whether the sync button shows. connection_step writes the parameters to the workstation settings
 * only after both the main and the log connections have opened.
 */
#include "StartUp.h"

#include "AppContext.h"
#include "KeyBindings.h"
#include "MenuCache.h"
#include "UserPort.h"
#include "WorkplaceSessions.h"
#include "WorkplaceSettingsLoader.h"
#include "sql_util.h"
#include "texts.h"

#include <QLocale>
#include <QStorageInfo>

StartUp::StartUp(AppContext& ctx, DeviceFactory& devices, MenuCache& menu, WorkplaceSessions& sessions)
    : ctx_(ctx), devices_(devices), menu_(menu), sessions_(sessions)
{
}

QString StartUp::disk_check()
{
    const QStorageInfo storage(ctx_.paths().data_dir);
    const qint64 free_bytes = storage.bytesAvailable();
    const QString drive = storage.rootPath();
    // Integer division truncates, so 2.9 GB free is logged as 2 Гб.
    const qint64 gb = free_bytes / (1024LL * 1024 * 1024);
    ctx_.diag(QStringLiteral("Свободное место на рабочем диске ") + drive + QStringLiteral(": ")
              + QLocale(QLocale::Russian).toString(gb) + QStringLiteral("Гб"));
    // Cleared first so a repeated check keeps no stale warning.
    disk_warning_.clear();
    // A negative count gives no warning. The limit is 3,000,000,000 bytes, so 2,900,000,000 free
    // warns while the log line shows 2 Гб.
    if (free_bytes >= 0 && free_bytes <= 3000000000LL)
        disk_warning_ = QStringLiteral("Места на диске ") + drive
            + QStringLiteral(" осталось меньше 3 Гб. Рекомендуется скопировать программу на другой диск!");
    return disk_warning_;
}

bool StartUp::connection_step(const TDM_BASE::ConnectionParams& p)
{
    TDM_BASE& base = ctx_.base();
    WorkstationSettings& s = ctx_.settings();
    if (!base.connectToDB(p.base_type, p.user_name, p.port, p.server, p.db_name, p.password))
        return false;
    base.checkConfigTable(p.db_name, p.base_type);
    if (!base.connectToLogsDb())
        return false;
    // SQLite keeps only its type here, as its file path comes from the data folder rather than
    // these parameters.
    if (sql::is_mysql_type(p.base_type)) {
        s.write(QStringLiteral("base_type"), p.base_type);
        s.write(QStringLiteral("base_user_name"), p.user_name);
        s.write(QStringLiteral("base_user_pass"), p.password);
        s.write(QStringLiteral("base_name"), p.db_name);
        s.write(QStringLiteral("server"), p.server);
        s.write(QStringLiteral("server_port"), p.port);
    } else {
        s.write(QStringLiteral("base_type"), QStringLiteral("sqlite"));
    }
    return true;
}

bool StartUp::clock_check()
{
    const QDateTime now = ctx_.clock().now();
    const auto parse = [](const QString& text) { return sql::to_datetime(text); };
    // The trusted time is the program_date option, else the last saved order's date, else the
    // computer's own clock.
    QDateTime trusted = parse(ctx_.base().get_option(QStringLiteral("program_date")));
    if (!trusted.isValid())
        trusted = parse(ctx_.base().get_option(QStringLiteral("last_order_save_date")));
    if (!trusted.isValid()) {
        trusted = now;
        ctx_.port().show_message(QStringLiteral("Получить корректную дату не удалось! Текущее время компьютера \"")
                                 + texts::date_text(now) + QStringLiteral("\", проверьте правильность этой даты!"));
    }
    // secsTo is positive when the trusted time is later: trusted 12:10 and now 12:03 give 420 s
    // and stop the start, while now 12:05 gives 300 s and passes. The fallback to the computer's
    // clock gives 0 and always passes.
    if (now.secsTo(trusted) >= 6 * 60) {
        ctx_.port().show_message(QStringLiteral(
            "Текущая дата и время компьютера меньше чем дата последнего сохранненого счета! Подключите интернет!"));
        return false;
    }
    return true;
}

bool StartUp::run()
{
    TDM_BASE& base = ctx_.base();
    WorkstationSettings& s = ctx_.settings();
    if (s.read(QStringLiteral("settings_pwd")).isEmpty())
        s.write(QStringLiteral("settings_pwd"), ctx_.installation().initial_settings_password);
    s.write(QStringLiteral("local_version"), QStringLiteral("1,1017"));
    disk_check();
    base.fix_database_file_names();

    // Connection.
    const TDM_BASE::ConnectionParams stored = base.stored_params();
    // When the stored connection fails, the connection form is the only way on; without that hook
    // the start stops.
    if (!connection_step(stored) && !(show_connection_form && show_connection_form()))
        return false;
    base.get_IDAP_WPID();
    ctx_.run().wpid = s.read(QStringLiteral("workplace"), QStringLiteral("0")).toInt();

    // Back-office login.
    if (backoffice_login && !backoffice_login())
        return false;
    // A zero on either side counts as unknown and raises no question. Declining to continue
    // switches to the account's own database, e.g. remote 42 gives "zerimo_42".
    if (sql::is_mysql_type(base.params().base_type) && backoffice_account_id) {
        const int local = base.get_option(QStringLiteral("account_id"), QStringLiteral("0")).toInt();
        const int remote = backoffice_account_id();
        if (local != 0 && remote != 0 && local != remote
            && !ctx_.port().ask_yes_no(QStringLiteral("Обнаружено не соответсвие данных текущего \"Аккаунта\" с данными в "
                                                      "\"Локальной Базе\". Продолжить?"))) {
            TDM_BASE::ConnectionParams other = base.params();
            other.db_name = QStringLiteral("zerimo_") + QString::number(remote);
            // The new name is stored before the attempt, so it stays in the settings even when the
            // connection fails.
            s.write(QStringLiteral("base_name"), other.db_name);
            if (!connection_step(other))
                return false;
        }
    }

    if (!clock_check())
        return false;

    sessions_.create_workplace_session();
    WorkplaceSettingsLoader loader(ctx_, ctx_.workplace(), devices_);
    loader.start_sync = start_sync;
    loader.load_workplace_settings(settings_error_);
    menu_.FillMemoryMenu();
    // After a failed settings load the first check is skipped, so the watchdog timer is not
    // started here.
    if (settings_error_.isEmpty()) {
        base.tmr_check_connTimer(); // runs once now, then every 5000 ms
    }
    if (start_sync_timer)
        start_sync_timer();
    s.write(QStringLiteral("NotCorectTerminated"), QStringLiteral("1"));
    // Shown on the sync workplace or on any SQLite workstation, unless off_sync is "1".
    sync_button_visible_ = (ctx_.workplace().is_sync_workplace || base.engine() == QLatin1String("sqlite"))
        && s.read(QStringLiteral("off_sync")) != QLatin1String("1");
    KeyBindings(ctx_).fill_defaults_if_empty();
    return true;
}
