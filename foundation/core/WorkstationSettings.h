#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>

class SecretBox;

// The workstation settings store: per-user values of this workstation (how to
// reach the database, the workplace id, the back-office login ...), kept in a
// settings file under two sections, "Zerimo" and "Zerimo_launcher" (the
// launcher's own values). All values are text.
//
// Most values are scrambled with the installation's 22-letter key (each UTF-16
// unit plus a key letter, in 16-bit arithmetic) and stored as hexadecimal so
// that any code unit survives the file. A few values are stored as they are;
// secrets are sealed by the SecretBox instead. A secret still found scrambled
// is read and written back sealed. Thread-safe.
class WorkstationSettings
{
public:
    WorkstationSettings(const QString& file, QString scramble_key, SecretBox& secrets);

    // A missing, unreadable or empty value yields `default_value`.
    QString read(const QString& name, const QString& default_value = {});
    bool write(const QString& name, const QString& value);

    QString file_name() const;

    static bool is_plain(const QString& name);
    static bool is_secret(const QString& name);
    static QString scramble(const QString& value, const QString& key);
    static QString unscramble(const QString& stored, const QString& key, bool* ok);

private:
    static QString section_for_read(const QString& name);
    static QString section_for_write(const QString& name);

    QMutex mutex_;
    QSettings store_;
    QString key_;
    SecretBox& secrets_;
};
