#include "InstallationSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

InstallationSettings::InstallationSettings(const QString& data_dir)
    : scramble_key(QStringLiteral("qwertyuiopasdfghjklzxc"))
    , initial_settings_password(QStringLiteral("12345"))
    , code_salt_a(QStringLiteral("3f9a1c7e5b2d8046"))
    , code_salt_b(QStringLiteral("k7m2p9x4q1w8z5r3"))
    , service_code_log(QStringLiteral("7391528"))
    , service_code_settings(QStringLiteral("8264917"))
    , backoffice_url(QStringLiteral("https://office.zerimo.kz"))
    , backoffice_url_ru(QStringLiteral("https://office.zerimo.ru"))
    , backoffice_url_develop(QStringLiteral("http://127.0.0.1:8080"))
    , backoffice_url_prebeta(QStringLiteral("https://pre.zerimo.kz:8443"))
{
    if (data_dir.isEmpty())
        return;
    file_path = QDir(data_dir).filePath(QStringLiteral("installation.ini"));
    if (!QFile::exists(file_path))
        return;
    QSettings ini(file_path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("installation"));
    auto take = [&ini](const char* key, QString& target) {
        const QString value = ini.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            target = value;
    };
    take("scramble_key", scramble_key);
    take("default_mysql_password", default_mysql_password);
    take("encrypted_db_password", encrypted_db_password);
    take("initial_settings_password", initial_settings_password);
    take("code_salt_a", code_salt_a);
    take("code_salt_b", code_salt_b);
    take("service_code_log", service_code_log);
    take("service_code_settings", service_code_settings);
    take("shutdown_command", shutdown_command);
    take("remote_help_command", remote_help_command);
    take("backoffice_url", backoffice_url);
    take("backoffice_url_ru", backoffice_url_ru);
    take("backoffice_url_develop", backoffice_url_develop);
    take("backoffice_url_prebeta", backoffice_url_prebeta);
    take("tls_ca_file", tls_ca_file);
}
