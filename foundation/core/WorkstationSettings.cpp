#include "WorkstationSettings.h"

#include "InstallationSettings.h"
#include "SecretBox.h"
#include "settings_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

namespace {
const QString kMain = QStringLiteral("Zerimo");
const QString kLauncher = QStringLiteral("Zerimo_launcher");
// A key of its own section ("General", first in the file), and a copy in a
// section further down: a file that carries neither was written before
// files had a digest, while damage seldom takes both.
const QString kDigest = QStringLiteral("check");
const QString kDigestCopy = QStringLiteral("Zerimo_check/digest");
const QString kKeyMark = QStringLiteral("Zerimo_check/key");
} // namespace

QString settings_digest(const QSettings& store)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList keys = store.allKeys();
    keys.sort();
    for (const QString& key : keys) {
        if (key == kDigest || key == kDigestCopy)
            continue;
        hash.addData(key.toUtf8());
        hash.addData(QByteArrayView("\x1f"));
        hash.addData(store.value(key).toString().toUtf8());
        hash.addData(QByteArrayView("\x1e"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// Writes one value and renews the digest in the same write: QSettings saves
// the whole file at once, so a crash keeps both or neither (a value written
// apart from its digest would leave a file that no longer starts). Another
// process may have written meanwhile: the merge then changes what the digest
// covers, and it is written once more.
void set_digest(QSettings& store, const QString& digest)
{
    store.setValue(kDigest, digest);
    store.setValue(kDigestCopy, digest);
}

bool store_value(QSettings& store, const QString& path, const QString& stored)
{
    store.setValue(path, stored);
    set_digest(store, settings_digest(store));
    store.sync();
    const QString merged = settings_digest(store);
    if (store.value(kDigest).toString() != merged) {
        set_digest(store, merged);
        store.sync();
    }
    return store.status() == QSettings::NoError;
}

} // namespace

namespace {

// A name that is, or once was, one of the digest's names: flipped bits keep
// a name's length and change few of its letters.
bool digest_name_damaged(const QByteArray& name)
{
    for (const QByteArray digest_name : {QByteArray("check"), QByteArray("digest"), QByteArray("Zerimo_check")}) {
        if (name.size() != digest_name.size())
            continue;
        int differing = 0;
        for (qsizetype i = 0; i < name.size(); ++i)
            differing += name[i] != digest_name[i];
        if (differing <= 3)
            return true;
    }
    return false;
}

// A file without a digest is taken only when it looks as a whole file
// written by this program before files carried a digest: values in it,
// ending with its last line, every line a section or a key with its value,
// in UTF-8 text without control characters, and no trace of a digest's
// names. A file cut short, zeroed or with flipped bits where its digests
// stood fails this.
bool looks_whole(const QString& file, const QSettings& store)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (store.allKeys().isEmpty() || !bytes.endsWith('\n'))
        return false;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    if (QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter))
        return false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const bool section = line.startsWith('[') && line.endsWith(']');
        if (!section && !line.contains('='))
            return false;
        if (digest_name_damaged(section ? line.mid(1, line.size() - 2) : line.left(line.indexOf('=')).trimmed()))
            return false;
    }
    return true;
}

} // namespace

QString settings_file_damage(const QString& file)
{
    if (!QFile::exists(file))
        return {};
    const QSettings store(file, QSettings::IniFormat);
    const QString stored = store.value(kDigest).toString();
    const QString copy = store.value(kDigestCopy).toString();
    if (store.status() == QSettings::NoError) {
        const QString digest = settings_digest(store);
        if ((!stored.isEmpty() && stored == digest) || (!copy.isEmpty() && copy == digest))
            return {};
        if (stored.isEmpty() && copy.isEmpty() && looks_whole(file, store))
            return {}; // written before files carried a digest: it gets one at its next write
    }
    return QStringLiteral("Файл настроек рабочего места поврежден: ") + file
        + QStringLiteral(". Восстановите его из резервной копии или удалите, чтобы настроить рабочее место заново.");
}

QString scramble_key_mark(const QString& scramble_key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("zerimo settings key\x1f"));
    hash.addData(scramble_key.toUtf8());
    return QString::fromLatin1(hash.result().toHex().left(16));
}

QString settings_key_mismatch(const QString& file, const QString& scramble_key)
{
    if (!QFile::exists(file))
        return {};
    const QString mark = QSettings(file, QSettings::IniFormat).value(kKeyMark).toString();
    if (mark.isEmpty() || mark == scramble_key_mark(scramble_key))
        return {};
    return QStringLiteral("Файл настроек рабочего места записан с другим ключом установки: ") + file
        + QStringLiteral(". Файл installation.ini в папке программы поврежден или заменен: восстановите его из резервной "
                         "копии, прежде чем запускать рабочее место.");
}

QString settings_damage(const QString& file, const InstallationSettings& installation)
{
    if (!installation.damage.isEmpty())
        return installation.damage;
    if (QString damage = settings_file_damage(file); !damage.isEmpty())
        return damage;
    return settings_key_mismatch(file, installation.scramble_key);
}

WorkstationSettings::WorkstationSettings(const QString& file, QString scramble_key, SecretBox& secrets)
    : store_(file, QSettings::IniFormat), key_(std::move(scramble_key)), secrets_(secrets)
{
}

QString WorkstationSettings::file_name() const { return store_.fileName(); }

bool WorkstationSettings::is_plain(const QString& name)
{
    static const QSet<QString> plain{
        QStringLiteral("proxy_url"),  QStringLiteral("develop_url"),      QStringLiteral("local_version"),
        QStringLiteral("auto_run"),   QStringLiteral("FR_PORT_COM"),      QStringLiteral("FR_PORT_BaudRate"),
        QStringLiteral("launcher_version"), QStringLiteral("server_version")};
    return plain.contains(name);
}

bool WorkstationSettings::is_secret(const QString& name)
{
    return name == QLatin1String("base_user_pass") || name == QLatin1String("pass")
        || (name.startsWith(QLatin1String("cookie_")) && name != QLatin1String("cookie_count"));
}

QString WorkstationSettings::section_for_read(const QString& name)
{
    if (name == QLatin1String("local_version") || name == QLatin1String("auto_run")
        || name == QLatin1String("launcher_version"))
        return kLauncher;
    return kMain;
}

QString WorkstationSettings::section_for_write(const QString& name)
{
    if (name == QLatin1String("server_version"))
        return kLauncher;
    return section_for_read(name);
}

namespace {

// The key's code unit for the value's position i; nothing without a key.
char16_t key_unit(const QString& key, qsizetype i) { return key.isEmpty() ? 0 : key[(i + 1) % key.size()].unicode(); }

} // namespace

QString WorkstationSettings::scramble(const QString& value, const QString& key)
{
    QString hex;
    hex.reserve(value.size() * 4);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = char16_t(value[i].unicode() + key_unit(key, i));
        hex += QStringLiteral("%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
    }
    return hex;
}

QString WorkstationSettings::unscramble(const QString& stored, const QString& key, bool* ok)
{
    *ok = false;
    if (stored.size() % 4 != 0)
        return {};
    QString value;
    value.reserve(stored.size() / 4);
    for (qsizetype i = 0; i < stored.size() / 4; ++i) {
        bool good = false;
        const uint unit = stored.mid(i * 4, 4).toUInt(&good, 16);
        if (!good)
            return {};
        value += QChar(char16_t(unit - key_unit(key, i)));
    }
    *ok = true;
    return value;
}

QString WorkstationSettings::read(const QString& name, const QString& default_value)
{
    QMutexLocker lock(&mutex_);
    const QString path = section_for_read(name) + '/' + name;
    const QString stored = store_.value(path).toString();
    if (stored.isEmpty())
        return default_value;

    QString value;
    bool ok = true;
    if (is_plain(name)) {
        value = stored;
    } else if (is_secret(name) && SecretBox::is_sealed(stored)) {
        value = secrets_.open(stored, &ok);
    } else {
        value = unscramble(stored, key_, &ok);
        if (ok && is_secret(name)) {
            const QString sealed = secrets_.seal(value);
            if (!sealed.isEmpty())
                store_value(store_, path, sealed);
        }
    }
    if (!ok || value.isEmpty())
        return default_value;
    return value;
}

bool WorkstationSettings::write(const QString& name, const QString& value)
{
    QMutexLocker lock(&mutex_);
    QString stored;
    if (is_plain(name)) {
        stored = value;
    } else if (is_secret(name)) {
        if (!value.isEmpty()) {
            stored = secrets_.seal(value);
            if (stored.isEmpty())
                return false; // never fall back to keeping a secret in the clear
        }
    } else {
        stored = scramble(value, key_);
    }
    // Written with every value: read with another key, the file says so.
    store_.setValue(kKeyMark, scramble_key_mark(key_));
    return store_value(store_, section_for_write(name) + '/' + name, stored);
}


