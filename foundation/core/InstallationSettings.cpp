/*
 * Loads the per-installation values from up to two INI files: the shipped one first, then the data
 * folder's, each overriding what came before. The first malformed value is recorded in damage
 * instead of being taken. A settings password is drawn at random only when neither file supplies
 * one. The shipped file's location can be overridden through a process-wide static, which takes
 * effect for constructors run after it is set.
 */
#include "InstallationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

namespace {

QString& shipped_file_override()
{
    // Process-wide: set_shipped_file writes it, and every later constructor reads it.
    static QString path;
    return path;
}

QString shipped_file()
{
    if (!shipped_file_override().isEmpty())
        return shipped_file_override();
    // Without an application object there is no program folder to look in, and load() ignores the
    // empty path.
    if (!QCoreApplication::instance())
        return {};
    // Beside the program in a build tree; an installed program (<prefix>/bin)
    // has it under <prefix>/../etc/zerimo, /etc/zerimo for /usr/bin.
    const QDir program(QCoreApplication::applicationDirPath());
    const QString beside = program.filePath(QStringLiteral("installation.ini"));
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral("../../etc/zerimo/installation.ini")));
    // The copy beside the program wins whenever it exists or the installed copy does not; only
    // when it is missing and the installed one is present is the installed path used.
    return QFile::exists(beside) || !QFile::exists(installed) ? beside : installed;
}

// Twelve random digits: a settings password nobody can know in advance.
QString random_password()
{
    QString digits;
    // Drawn from the system generator, one digit from 0 to 9 per step.
    for (int i = 0; i < 12; ++i)
        digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return digits;
}

} // namespace

void InstallationSettings::set_shipped_file(const QString& path) { shipped_file_override() = path; }

InstallationSettings::InstallationSettings(const QString& data_dir)
    : backoffice_url(QStringLiteral("https://office.zerimo.kz"))
    , backoffice_url_ru(QStringLiteral("https://office.zerimo.ru"))
    , backoffice_url_develop(QStringLiteral("http://127.0.0.1:8080"))
    , backoffice_url_prebeta(QStringLiteral("https://pre.zerimo.kz:8443"))
{
    load(shipped_file());
    if (!data_dir.isEmpty()) {
        file_path = QDir(data_dir).filePath(QStringLiteral("installation.ini"));
        load(file_path);
    }
    // Only when neither file set a non-empty value.
    if (initial_settings_password.isEmpty())
        initial_settings_password = random_password();
}

void InstallationSettings::load(const QString& path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("installation"));
    // The keys the settings and the codes are read with: a value of another
    // form is a damaged file, and taking it would read every setting wrong.
    const auto malformed = [this, &path](const char* key) {
        // Only the first malformed key is reported; later ones leave the message as it is.
        if (damage.isEmpty())
            damage = QStringLiteral("Файл настроек установки поврежден: ") + path + QStringLiteral(" (") + QLatin1String(key)
                + QStringLiteral("). Восстановите его из резервной копии.");
    };
    // A file QSettings cannot read at all is reported under the group name.
    if (ini.status() != QSettings::NoError)
        malformed("installation");
    auto take = [&ini, &malformed](const char* key, QString& target, const char* form = nullptr) {
        const QString value = ini.value(QLatin1String(key)).toString();
        // An empty or missing value leaves the earlier value in place, so a file cannot clear a
        // default.
        if (value.isEmpty())
            return;
        // A value of the wrong form is not taken: the earlier value stays, and damage is recorded.
        if (form && !QRegularExpression(QLatin1String(form)).match(value).hasMatch()) {
            malformed(key);
            return;
        }
        target = value;
    };
    take("scramble_key", scramble_key, "^[a-z]{22}$");
    take("default_mysql_password", default_mysql_password);
    take("encrypted_db_password", encrypted_db_password);
    take("initial_settings_password", initial_settings_password);
    take("code_salt_a", code_salt_a, "^[0-9a-f]{16}$");
    take("code_salt_b", code_salt_b, "^[a-z0-9]{16}$");
    take("service_code_log", service_code_log, "^[0-9]{7}$");
    take("service_code_settings", service_code_settings, "^[0-9]{7}$");
    take("shutdown_command", shutdown_command);
    take("remote_help_command", remote_help_command);
    take("backoffice_url", backoffice_url);
    take("backoffice_url_ru", backoffice_url_ru);
    take("backoffice_url_develop", backoffice_url_develop);
    take("backoffice_url_prebeta", backoffice_url_prebeta);
    take("tls_ca_file", tls_ca_file);
    take("launcher_file_server", launcher_file_server);
    take("launcher_publisher_key", launcher_publisher_key);
}
