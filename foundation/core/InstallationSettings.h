#pragma once

#include <QString>

// Values fixed per installation rather than per workstation: keys, salts,
// service codes and initial passwords, which are never literals in the code.
// Read from the "installation.ini" shipped beside the program, then from the
// one in the data folder, whose values win. Without either, the salts and
// service codes are empty (no code matches) and the initial settings
// password is drawn at random, so it is never a known constant.
class InstallationSettings
{
public:
    // Loads the shipped file and `data_dir`/installation.ini when present.
    explicit InstallationSettings(const QString& data_dir = {});

    // The shipped file when it does not stand beside the executable (the
    // tests of a development tree name the source tree's copy).
    static void set_shipped_file(const QString& path);

    QString scramble_key;            // 22 lowercase letters scrambling the settings store
    QString default_mysql_password;  // MySQL password when the workstation has none stored
    QString encrypted_db_password;   // password of encrypted SQLite files of older installations
    QString initial_settings_password; // settings password written on a workstation's first start
    QString code_salt_a;             // 16 lower-case hex digits; must equal the back office's
    QString code_salt_b;             // 16 lower-case letters and digits; must equal the back office's
    QString service_code_log;        // 7 digits on the login pad: show or hide the diagnostic log
    QString service_code_settings;   // 7 digits on the login pad: the settings prompt
    QString shutdown_command;        // switches the computer off at exit; empty = never
    QString remote_help_command;     // the remote-help tool of the support form; empty = hidden
    QString backoffice_url;          // the production back office
    QString backoffice_url_ru;       // the second regional production back office (cluster "ru")
    QString backoffice_url_develop;  // the development back office (develop_url set without an address)
    QString backoffice_url_prebeta;  // the pre-release back office (PreBetta = "1")
    QString tls_ca_file;             // a certificate authority to trust besides the system's
    // The launcher files: where they are fetched (empty = the back office's
    // address) and the publisher's public key (PEM) their signatures must
    // match; without a key no launcher file is ever put in place.
    QString launcher_file_server;
    QString launcher_publisher_key;
    QString file_path;
    // Why a value of the data folder's file cannot be taken (the file
    // damaged), empty when all of it could; the workstation does not start on it.
    QString damage;

private:
    void load(const QString& path);
};
