#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

// Keeps secrets (database and back-office passwords, session cookies) out of
// the settings file in clear: AES-256-GCM under a random per-user key kept in
// a file only its owner may read. A sealed text starts with "enc1:".
class SecretBox
{
public:
    explicit SecretBox(QString key_file);

    // Empty text when the key cannot be read or made.
    QString seal(const QString& plain);
    // Nothing (ok=false) when the text is not sealed or fails authentication.
    QString open(const QString& sealed, bool* ok);

    static bool is_sealed(const QString& text);
    QString key_file() const { return key_file_; }

private:
    bool load_key();

    QString key_file_;
    QByteArray key_;
    QMutex mutex_; // sync threads seal cookies while the UI thread reads passwords
};
