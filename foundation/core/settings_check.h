#pragma once
// The workstation settings file carries a digest of its values, renewed by
// every write of WorkstationSettings: a file changed by anything else (a
// damaged disk, a copy cut short) no longer matches it, and the workstation
// is not started on values it cannot trust: a flipped letter in the database
// name would otherwise open a new, empty database without a word.
#include <QString>

class InstallationSettings;
class QSettings;

// The digest of every value of `store` but the digest itself.
QString settings_digest(const QSettings& store);

// Empty when the settings file `file` does not exist yet, matches its
// digest, or is a whole file written before files carried one; otherwise
// the message that says it is damaged.
QString settings_file_damage(const QString& file);

// The mark of the scramble key a settings file was written with: a file read
// with another key (installation.ini damaged or replaced) decodes into other
// values without any error, a database name among them.
QString scramble_key_mark(const QString& scramble_key);

// Empty when the file carries no key mark yet (written before files had one)
// or the mark matches `scramble_key`; otherwise the message that says the
// file cannot be read with this installation's key.
QString settings_key_mismatch(const QString& file, const QString& scramble_key);

// What keeps a workstation from starting on its settings: the installation's
// keys damaged, the settings file damaged, or the file written with another
// key. Empty when it may start.
QString settings_damage(const QString& file, const InstallationSettings& installation);
