#pragma once
// A workstation of the reliability parts: its own folder, settings and
// context, a port that answers every question "Нет" (unless told otherwise)
// and keeps what was shown, and the program's start-up connection path.
#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace reliability {

class RecordingPort : public UserPort
{
public:
    bool show_message(const QString& text, const MessageOptions& options = {}) override
    {
        shown << text;
        const bool asks = options.mode == QLatin1String("dlg") || options.mode == QLatin1String("long_dlg");
        return asks && answer && answer(text);
    }
    std::optional<QString> input_value(const InputRequest& request) override
    {
        shown << request.caption;
        return std::nullopt;
    }
    std::optional<EmployeeChoice> select_employee(const QList<EmployeeChoice>&) override { return std::nullopt; }
    ListChoiceAnswer choose_from_list(const ListChoiceRequest&) override { return {}; }
    std::optional<QString> edit_text(const TextRequest&) override { return std::nullopt; }

    QStringList shown;
    std::function<bool(const QString&)> answer; // none: every question is answered "Нет"
};

class Workstation
{
public:
    Workstation()
    {
        QDir(dir_.path()).mkpath(QStringLiteral("data"));
        QDir(dir_.path()).mkpath(QStringLiteral("documents"));
        AppPaths paths;
        paths.data_dir = data_dir();
        paths.documents_dir = dir_.filePath(QStringLiteral("documents"));
        paths.settings_file = settings_file();
        // Where the program started by db_check keeps it (its XDG data folder).
        paths.secret_key_file = secret_key_file();
        ctx_ = std::make_unique<AppContext>(paths, port);
        ctx_->exit_program = [](int) {};
        ctx_->settings().write(QStringLiteral("base_type"), QStringLiteral("sqlite"));
    }

    AppContext& ctx() { return *ctx_; }
    TDM_BASE& base() { return ctx_->base(); }
    QSqlDatabase db() { return base().dbConnect(); }
    QString folder() const { return dir_.path(); }
    QString data_dir() const { return dir_.filePath(QStringLiteral("data")); }
    QString settings_file() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    QString secret_key_file() const { return dir_.filePath(QStringLiteral("xdg-data/Zerimo/secret.key")); }

    // The program's start: the database, its configuration store and the log database.
    bool start() { return base().connect_stored_workstation(); }
    void stop() { base().disconnectDB(); }

    // The real program's headless `db-check` on this workstation's files:
    // its exit code (-1 when it crashed or hung) and what it printed.
    int db_check(QString* output, bool yes = false, int timeout_ms = 60000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("xdg-data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("xdg-config")));
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--data-dir"), data_dir(), QStringLiteral("--settings"), settings_file()};
        if (yes)
            args << QStringLiteral("--yes");
        args << QStringLiteral("db-check");
        p.start(QStringLiteral(ZERIMO_BINARY), args);
        p.closeWriteChannel();
        const bool finished = p.waitForFinished(timeout_ms);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    RecordingPort port;

private:
    QTemporaryDir dir_;
    std::unique_ptr<AppContext> ctx_;
};

} // namespace reliability
