#include "GuiPort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

// A worker thread never opens a dialog: its messages go to the log and its
// questions are answered no.
TEST(GuiPort, WorkerThreadsNeverOpenDialogs)
{
    GuiPort port;
    QStringList logged;
    port.worker_log = [&logged](const QString& text) { logged << text; };
    bool answer = true;
    std::optional<QString> typed = QString("x");
    std::thread worker([&] {
        answer = port.ask_yes_no("Продолжить?");
        typed = port.input_value({});
    });
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(typed.has_value());
    EXPECT_EQ(logged, (QStringList{"Продолжить?", "Введите количество"}));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}
