#pragma once
// The workstation settings file carries a digest of its values, renewed by
// every write of WorkstationSettings: a file changed by anything else (a
// damaged disk, a copy cut short) no longer matches it, and the workstation
// is not started on values it cannot trust: a flipped letter in the database
// name would otherwise open a new, empty database without a word.
#include <QString>

class QSettings;

// The digest of every value of `store` but the digest itself.
QString settings_digest(const QSettings& store);

// Empty when the settings file `file` does not exist yet, matches its
// digest, or is a whole file written before files carried one; otherwise
// the message that says it is damaged.
QString settings_file_damage(const QString& file);
