#include "InstallationSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

InstallationSettings::InstallationSettings(const QString& data_dir)
    : scramble_key(QStringLiteral("qwertyuiopasdfghjklzxc"))
    , initial_settings_password(QStringLiteral("12345"))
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
}
