/*
 * Tests the in-memory diagnostic log and its file side. Each line gets a running number and a
 * time, and the list starts over once it holds 1001 lines. A file copy is written only after
 * set_save_to_file(true). Calls that also pass an exception class and message write to the error
 * log file as well. rotate_log_if_full moves numbered copies aside once a log reaches its bound.
 * TestContext supplies a fixed clock, so every expected line can spell out its time.
 */
#include "LogRotation.h"
#include "TestContext.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(DiagLog, NumbersLinesAndStartsAgainAfterAThousand)
{
    TestContext t;
    // The clock is fixed so the time prefix is predictable; memory lines show the hour without a
    // leading zero (9:05:07).
    t.ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)));
    DiagLog& log = t.ctx().diag_log();
    log.diag("first");
    log.diag("second");
    EXPECT_EQ(log.lines(), (QStringList{"0) 9:05:07: first", "1) 9:05:07: second"}));
    for (int i = 2; i < 1001; ++i)
        log.diag("line");
    EXPECT_EQ(log.lines().size(), 1001);
    // With 1001 lines held, the next line first empties the list, so numbering restarts at 0
    // instead of reaching 1001.
    log.diag("after");
    EXPECT_EQ(log.lines(), QStringList{"0) 9:05:07: after"});
    EXPECT_FALSE(QFile::exists(log.file_path())) << "no copy unless the workstation asks for it";
}

TEST(DiagLog, CopiesToTheSyncLogFileWhenAsked)
{
    TestContext t;
    t.ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 15), QTime(19, 5, 7)));
    DiagLog& log = t.ctx().diag_log();
    log.diag("kept in memory only");
    // Only lines from here on reach the file; the earlier line stays in memory but still used
    // number 0, so the file line is numbered 1.
    log.set_save_to_file(true);
    log.diag("Синхронизация...");
    QFile f(log.file_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // File lines carry the full date (15.12.2026), while memory lines hold only the time.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1) 15.12.2026 19:05:07: Синхронизация...\n");
    EXPECT_TRUE(log.file_path().endsWith("/documents/Zerimo_Sync.log"));
}

TEST(DiagLog, ExceptionsReachTheErrorLog)
{
    TestContext t;
    t.ctx().clock().set_fixed(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    DiagLog& log = t.ctx().diag_log();
    // The memory line joins text and exception message with " -- "; when the message already
    // contains the text, the message alone is kept, as the next call shows.
    log.diag("Ошибка при печати", "EAccessViolation", "Access violation at 0x0");
    log.diag("Ошибка", "EMySQLNativeException", "Ошибка: lost connection");
    EXPECT_EQ(log.lines()[0], "0) 3:04:05: Ошибка при печати -- Access violation at 0x0");
    EXPECT_EQ(log.lines()[1], "1) 3:04:05: Ошибка: lost connection") << "message already holds the text";
    QFile f(t.ctx().error_log().file_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Each call adds one error-log line with the full date and the exception class before the
    // combined text.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "02.01.2026 3:04:05: EAccessViolation  исключение с сообщением \"Ошибка при печати -- Access violation at 0x0\" ");
}

// A full log becomes "<name>.1" before the next line; the older copies move
// down one, the oldest kept is dropped, and nothing else is touched.
TEST(LogRotation, AFullLogMovesAsideAndTheOldestGoes)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("Zerimo_Sync.log");
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    write(log, "small");
    // Five bytes against a bound of ten: no rotation happens.
    rotate_log_if_full(log, 10, 2);
    EXPECT_EQ(read(log), "small"); // below the bound: left alone

    write(log, "full-three");
    write(log + ".1", "two");
    write(log + ".2", "one");
    // A ten-byte log counts as full. After rotation the live log is gone until the next write, .1
    // holds the full log and .2 the former .1. The former .2 is dropped because only two copies
    // are kept, so no .3 appears.
    rotate_log_if_full(log, 10, 2);
    EXPECT_EQ(read(log), "(none)");
    EXPECT_EQ(read(log + ".1"), "full-three");
    EXPECT_EQ(read(log + ".2"), "two");
    EXPECT_EQ(read(log + ".3"), "(none)");
}
