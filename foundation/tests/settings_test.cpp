#include "InstallationSettings.h"
#include "SecretBox.h"
#include "TestContext.h"
#include "WorkstationSettings.h"
#include "settings_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFile>
#include <QSettings>

namespace {
QByteArray file_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(WorkstationSettings, ScrambledValuesSurviveAnyCodeUnit)
{
    TestContext t;
    WorkstationSettings& s = t.ctx().settings();
    const QString values[] = {"mysql", "Касса №1", QString::fromUtf8("кофе ☕ 😀"), QString("a\x01" "b\tc"),
                              QString(QChar(0xFFFF)) + QChar(0xD800)};
    for (const QString& v : values) {
        ASSERT_TRUE(s.write("base_name", v));
        EXPECT_EQ(s.read("base_name"), v);
    }
    ASSERT_TRUE(s.write("base_name", "zerimo_shop"));
    EXPECT_FALSE(file_text(s.file_name()).contains("zerimo_shop")) << "stored scrambled";
    bool ok = false;
    EXPECT_EQ(WorkstationSettings::unscramble(WorkstationSettings::scramble("abc", "key"), "key", &ok), "abc");
    EXPECT_TRUE(ok);

    // Each unit is shifted by the key letter after its own position.
    EXPECT_EQ(WorkstationSettings::scramble("AA", "bc"), QString("%1%2").arg(0x41 + 'c', 4, 16, QChar('0')).arg(0x41 + 'b', 4, 16, QChar('0')));
}

TEST(WorkstationSettings, DefaultsForMissingUnreadableAndEmptyValues)
{
    TestContext t;
    WorkstationSettings& s = t.ctx().settings();
    EXPECT_EQ(s.read("server", "127.0.0.1"), "127.0.0.1");
    ASSERT_TRUE(s.write("server", ""));
    EXPECT_EQ(s.read("server", "127.0.0.1"), "127.0.0.1");
    {
        QSettings raw(s.file_name(), QSettings::IniFormat);
        raw.setValue("Zerimo/server", "not-hex!");
    }
    SecretBox box(t.path("secret.key"));
    WorkstationSettings reread(s.file_name(), t.ctx().installation().scramble_key, box);
    EXPECT_EQ(reread.read("server", "127.0.0.1"), "127.0.0.1");
}

TEST(WorkstationSettings, PlainValuesAndTheLauncherSection)
{
    TestContext t;
    WorkstationSettings& s = t.ctx().settings();
    ASSERT_TRUE(s.write("local_version", "1,1017"));
    ASSERT_TRUE(s.write("proxy_url", "http://proxy:3128"));
    QSettings raw(s.file_name(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Zerimo_launcher/local_version").toString(), "1,1017");
    EXPECT_EQ(raw.value("Zerimo/proxy_url").toString(), "http://proxy:3128");
    EXPECT_EQ(s.read("local_version"), "1,1017");
}

TEST(WorkstationSettings, SecretsAreSealedAndOldScrambledOnesResealed)
{
    TestContext t;
    WorkstationSettings& s = t.ctx().settings();
    ASSERT_TRUE(s.write("base_user_pass", "S3cret-пароль"));
    ASSERT_TRUE(s.write("cookie_0", "PHPSESSID=abc123"));
    const QByteArray text = file_text(s.file_name());
    EXPECT_FALSE(text.contains("S3cret"));
    EXPECT_FALSE(text.contains("abc123"));
    EXPECT_EQ(s.read("base_user_pass"), "S3cret-пароль");
    EXPECT_EQ(s.read("cookie_0"), "PHPSESSID=abc123");
    // Other values keep the scrambled form older versions read ("1" under the installation's default key).
    ASSERT_TRUE(s.write("cookie_count", "1"));
    EXPECT_EQ(QSettings(s.file_name(), QSettings::IniFormat).value("Zerimo/cookie_count").toString(), "00a8");

    // A password kept scrambled by an older version ("old-pass") reads back and is sealed from then on.
    {
        QSettings raw(s.file_name(), QSettings::IniFormat);
        raw.setValue("Zerimo/pass", "00e600d100d600a100e900d600dc00e2");
    }
    SecretBox box(t.path("secret.key"));
    WorkstationSettings again(s.file_name(), t.ctx().installation().scramble_key, box);
    EXPECT_EQ(again.read("pass"), "old-pass");
    EXPECT_TRUE(QSettings(s.file_name(), QSettings::IniFormat).value("Zerimo/pass").toString().startsWith("enc1:"));
    EXPECT_EQ(again.read("pass"), "old-pass");
}

// Every write renews the file's digest; a file changed by anything else
// (a flipped byte, a copy cut short, a file emptied) is reported damaged,
// and only a file that does not exist yet is a fresh workstation's.
TEST(WorkstationSettings, AFileChangedBehindItsBackIsReportedDamaged)
{
    TestContext t;
    WorkstationSettings& s = t.ctx().settings();
    const QString file = s.file_name();
    EXPECT_EQ(settings_file_damage(file), "") << "no file yet";
    ASSERT_TRUE(s.write("sqlite_base_name", "democafe.kassa1"));
    ASSERT_TRUE(s.write("base_type", "sqlite"));
    ASSERT_TRUE(s.write("base_user_pass", "secret"));
    ASSERT_TRUE(s.write("local_version", "1,1017"));
    EXPECT_EQ(settings_file_damage(file), "");
    const QByteArray intact = file_text(file);

    const auto write_raw = [&file](const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    QByteArray one_letter = intact;
    const qsizetype value = one_letter.indexOf("sqlite_base_name=") + 17;
    one_letter[value + 2] = one_letter[value + 2] == '1' ? '2' : '1'; // still a hexadecimal digit
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {{"one letter of a value", one_letter},
                 {"cut short", intact.left(intact.size() / 2)},
                 {"emptied", QByteArray()},
                 {"one letter of a value and the digest's own name", QByteArray(one_letter).replace("check=", "chekc=")},
                 {"one letter of a value and both digests' names",
                  QByteArray(one_letter).replace("check=", "cheak=").replace("digest=", "dig%st=")},
                 {"not a settings file", QByteArray(300, '\0')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_raw(c.bytes);
        EXPECT_TRUE(settings_file_damage(file).startsWith("Файл настроек рабочего места поврежден: " + file))
            << settings_file_damage(file).toStdString();
    }

    // A whole file written before files carried a digest is taken as it is.
    QByteArray before_digests;
    for (const QByteArray& line : intact.split('\n'))
        if (!line.startsWith("check=") && !line.startsWith("digest=") && line != "[Zerimo_check]")
            before_digests += line + '\n';
    write_raw(before_digests.chopped(1));
    EXPECT_EQ(settings_file_damage(file), "");

    // Writing through the store (the administrator's `config set`) makes it whole again.
    write_raw(intact);
    SecretBox box(t.path("secret.key"));
    WorkstationSettings again(file, t.ctx().installation().scramble_key, box);
    ASSERT_TRUE(again.write("server", "10.0.0.5"));
    EXPECT_EQ(settings_file_damage(file), "");
    EXPECT_EQ(again.read("sqlite_base_name"), "democafe.kassa1");
}

TEST(SecretBox, KeyIsPrivateAndTamperingIsRefused)
{
    TestContext t;
    SecretBox box(t.path("keys/user.key"));
    const QString sealed = box.seal("1234");
    ASSERT_TRUE(SecretBox::is_sealed(sealed));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(t.path("keys/user.key")) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(t.path("keys/user.key")) & QFileDevice::ReadOwner);
    bool ok = false;
    EXPECT_EQ(box.open(sealed, &ok), "1234");
    EXPECT_TRUE(ok);

    QString tampered = sealed;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    box.open(tampered, &ok);
    EXPECT_FALSE(ok);

    SecretBox other(t.path("keys/other.key"));
    other.open(sealed, &ok);
    EXPECT_FALSE(ok) << "another user's key opens nothing";
}

// The installation's values come from the shipped file, a data folder's file
// wins over it, and without any file nothing is a known constant: no salts,
// no service codes, and a settings password drawn at random.
TEST(InstallationSettings, ShippedFileDataFolderAndNoFile)
{
    QTemporaryDir dir;
    {
        const InstallationSettings shipped(dir.path());
        EXPECT_EQ(shipped.code_salt_a, "3f9a1c7e5b2d8046");
        EXPECT_EQ(shipped.service_code_log, "7391528");
        EXPECT_EQ(shipped.initial_settings_password, "12345");
    }
    QFile own(QDir(dir.path()).filePath("installation.ini"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[installation]\ncode_salt_a=00000000000000aa\n");
    own.close();
    {
        const InstallationSettings overridden(dir.path());
        EXPECT_EQ(overridden.code_salt_a, "00000000000000aa");
        EXPECT_EQ(overridden.code_salt_b, "k7m2p9x4q1w8z5r3") << "the rest still comes from the shipped file";
    }
    const QString shipped_path = QStringLiteral(ZERIMO_SHIPPED_INSTALLATION);
    InstallationSettings::set_shipped_file(QDir(dir.path()).filePath("nothing-here.ini"));
    const InstallationSettings bare_a, bare_b;
    InstallationSettings::set_shipped_file(shipped_path);
    EXPECT_TRUE(bare_a.code_salt_a.isEmpty());
    EXPECT_TRUE(bare_a.service_code_settings.isEmpty());
    EXPECT_TRUE(bare_a.scramble_key.isEmpty());
    EXPECT_EQ(bare_a.initial_settings_password.size(), 12);
    EXPECT_NE(bare_a.initial_settings_password, "12345");
    EXPECT_NE(bare_a.initial_settings_password, bare_b.initial_settings_password);
    // Settings still round-trip without a scrambling key.
    EXPECT_EQ(WorkstationSettings::scramble("abc", QString()), "006100620063");
}

// A damaged installation.ini of the data folder must never make the
// workstation read its settings with another key: the database name would
// decode into another name without an error, and the start would open a new,
// empty database. A key of the wrong form, or a file of settings written with
// another key, stops the start with a message naming the file.
TEST(InstallationSettings, ADamagedInstallationFileNeverReadsTheSettingsWithAnotherKey)
{
    TestContext t;
    const QString key = t.ctx().installation().scramble_key;
    ASSERT_EQ(key.size(), 22);
    WorkstationSettings& s = t.ctx().settings();
    ASSERT_TRUE(s.write("sqlite_base_name", "democafe.kassa1"));
    ASSERT_TRUE(s.write("base_type", "sqlite"));
    const QString file = s.file_name();

    QString other_key = key;
    other_key[3] = other_key[3] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    const struct
    {
        const char* what;
        QByteArray ini;
        const char* refusal; // the start of the message; nullptr: it starts, reading the same name
    } cases[] = {
        {"the key changed in one letter", "[installation]\nscramble_key=" + other_key.toLatin1() + "\n",
         "Файл настроек рабочего места записан с другим ключом установки: "},
        {"the key with a letter that is none", "[installation]\nscramble_key=" + key.left(21).toLatin1() + "\x01\n",
         "Файл настроек установки поврежден: "},
        {"the key cut short", "[installation]\nscramble_key=" + key.left(12).toLatin1() + "\n",
         "Файл настроек установки поврежден: "},
        {"a salt of the wrong form", "[installation]\ncode_salt_a=3f9a1c7e5b2d804\n", "Файл настроек установки поврежден: "},
        {"the key's name damaged: the shipped key", "[installation]\nscramble_kez=" + other_key.toLatin1() + "\n", nullptr},
        {"the file emptied: the shipped key", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        QFile own(QDir(data.path()).filePath("installation.ini"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write(c.ini);
        own.close();
        const InstallationSettings installation(data.path());
        const QString refusal = settings_damage(file, installation);
        if (c.refusal) {
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal))) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains("installation.ini")) << refusal.toStdString();
        } else {
            EXPECT_EQ(refusal, "");
            SecretBox box(t.path("secret.key"));
            EXPECT_EQ(WorkstationSettings(file, installation.scramble_key, box).read("sqlite_base_name"), "democafe.kassa1");
        }
    }
    // The shipped key reads the file as it was written.
    EXPECT_EQ(settings_damage(file, t.ctx().installation()), "");
}
