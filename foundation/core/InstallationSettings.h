#pragma once

#include <QString>

// Values fixed per installation rather than per workstation: keys and
// initial passwords that must never be literals in the code. Read from
// "installation.ini" in the data folder; each has the shipped default.
class InstallationSettings
{
public:
    // Loads `data_dir`/installation.ini when present; defaults otherwise.
    explicit InstallationSettings(const QString& data_dir = {});

    QString scramble_key;            // 22 lowercase letters scrambling the settings store
    QString default_mysql_password;  // MySQL password when the workstation has none stored
    QString encrypted_db_password;   // password of encrypted SQLite files of older installations
    QString initial_settings_password; // settings password written on a workstation's first start
    QString file_path;
};
