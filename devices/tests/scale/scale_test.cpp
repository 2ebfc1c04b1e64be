/*
 * Tests reading a weight from emulated scales, where a file in a temporary folder holds the line
 * the scale "shows". The fixture writes that line and reads it through read_scale_weight with the
 * given ScaleSettings. A table checks each combination of scale flags and answers against the
 * resulting weight text and message. Further tests cover the workplace-derived settings, a weight
 * changed between reads, the asynchronous read timing out without blocking, and an answer being
 * dropped when its receiver is gone.
 */
#include "Scales.h"
#include "WorkplaceSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ScaleTest : public ::testing::Test
{
protected:
    void scale_shows(const QString& line)
    {
        // Truncate replaces the previous answer, so the next read sees only this line.
        QFile file(dir_.filePath(EmulatedScale::file_name()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line.toUtf8() + "\n");
    }
    ScaleWeight read(const ScaleSettings& settings) { return read_scale_weight(settings, emulated_scales(dir_.path())); }

    QTemporaryDir dir_;
};

struct ScaleCase
{
    // Besides numbers, the line may be "unstable", "offline", "silent", "error …" or garbage, each
    // of which gives its own message.
    const char* file_line; // nullptr: no file
    bool slim, massa, massa2;
    int div;
    const char* text;
    const char* message; // a part of the message; "" for none
};

class ScaleTable : public ScaleTest, public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P(ScaleTable, ReadsTheWeightOrSaysWhy)
{
    const ScaleCase& c = GetParam();
    if (c.file_line)
        scale_shows(QString::fromUtf8(c.file_line));
    ScaleSettings settings;
    settings.slim = c.slim;
    settings.massa_k = c.massa;
    settings.massa_k2 = c.massa2;
    settings.massa_div = c.div;
    // 50 ms keeps the "silent" cases short.
    settings.timeout_ms = 50;
    const ScaleWeight weight = read(settings);
    EXPECT_EQ(weight.text, QString::fromUtf8(c.text));
    const QString message = QString::fromUtf8(c.message);
    if (message.isEmpty())
        EXPECT_TRUE(weight.message.isEmpty()) << weight.message.toStdString();
    else
        EXPECT_TRUE(weight.message.contains(message)) << weight.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Emulated, ScaleTable,
    ::testing::Values(
        ScaleCase{"1234", false, true, false, 3, "1.234", ""}, ScaleCase{"1234", false, true, false, 2, "1.23", ""},
        ScaleCase{"500", false, false, true, 3, "0.500", ""}, ScaleCase{"1234", true, false, false, 3, "1.234", ""},
        ScaleCase{"1500", true, false, false, 3, "1.5", ""},
        ScaleCase{"1234 unstable", false, true, false, 3, "", "Вес не стабилен!"},
        ScaleCase{"offline", false, true, false, 3, "", "Не удалось подключиться к весам МАССА-К!"},
        ScaleCase{nullptr, false, true, false, 3, "", "Не удалось подключиться к весам МАССА-К!"},
        ScaleCase{"silent", false, true, false, 3, "", "Ошибка при попытке получить вес с весов МАССА-К... весы не ответили"},
        ScaleCase{"error перегрузка", false, true, false, 3, "", "Ошибка при попытке получить вес с весов МАССА-К... перегрузка"},
        ScaleCase{"garbage!", false, true, false, 3, "", "непонятный ответ весов"},
        ScaleCase{"error нет", true, false, false, 3, "0", "Весы Штрих-СЛИМ подключены нет"},
        // no scale in use: nothing read, nothing to complain about
        ScaleCase{"1234", false, false, false, 3, "0", ""},
        // the first scale fails, the next one gives the weight: no complaint
        ScaleCase{"1234", false, true, true, 3, "1.234", ""}));

TEST_F(ScaleTest, TheWorkstationsSettingsChooseTheScaleAndItsDecimals)
{
    scale_shows("1234");
    WorkplaceSettings w;
    // The default workplace has no scale, so the weight is "0".
    EXPECT_EQ(read(scale_settings(w)).text, "0"); // no scale in use
    w.slim_massa2 = 1;
    w.massa_slim_div = 1;
    // One decimal shows 1234 as "1.2".
    EXPECT_EQ(read(scale_settings(w)).text, "1.2");
    w.massa_k_com_or_ip = true;
    // Choosing a network connection fills in a default scale IP.
    EXPECT_EQ(scale_settings(w).massa_ip, "192.168.0.132");
}

TEST_F(ScaleTest, AWeightChangedOnTheScaleIsReadNextTime)
{
    ScaleSettings settings;
    settings.massa_k = true;
    scale_shows("100");
    // Each read gets a new answer from the file. Nothing is cached between reads.
    EXPECT_EQ(read(settings).text, "0.100");
    scale_shows("2750");
    EXPECT_EQ(read(settings).text, "2.750");
}

TEST_F(ScaleTest, ASilentScaleTimesOutWithoutHoldingTheCaller)
{
    scale_shows("silent");
    ScaleSettings settings;
    settings.massa_k = true;
    settings.timeout_ms = 300;
    QObject receiver;
    bool answered = false;
    ScaleWeight weight;
    QElapsedTimer clock;
    clock.start();
    // The callback runs later on this thread's event loop.
    read_scale_weight_async(&receiver, settings, emulated_scales(dir_.path()), [&](const ScaleWeight& w) {
        answered = true;
        weight = w;
    });
    // The call comes back at once; the caller's events keep running meanwhile.
    EXPECT_LT(clock.elapsed(), 200);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // More than five 10 ms ticks while waiting show the loop was never blocked.
    ticker.start(10);
    QEventLoop loop;
    // A 5 s cap ends the loop if no answer ever arrives.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (answered)
            loop.quit();
    });
    watch.start(5);
    loop.exec();
    ASSERT_TRUE(answered);
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(weight.text.isEmpty());
    // The message gives the configured 300 ms timeout.
    EXPECT_TRUE(weight.message.contains("весы не ответили за 300 мс")) << weight.message.toStdString();
}

TEST_F(ScaleTest, AnAnswerForAClosedScreenIsDropped)
{
    scale_shows("1234");
    ScaleSettings settings;
    settings.massa_k = true;
    bool answered = false;
    {
        QObject receiver;
        // The receiver is destroyed before any answer can arrive.
        read_scale_weight_async(&receiver, settings, emulated_scales(dir_.path()),
                                [&](const ScaleWeight&) { answered = true; });
    }
    QEventLoop loop;
    // 300 ms of event processing gives the answer time to arrive, and the callback must still not
    // run.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(answered);
}

} // namespace
