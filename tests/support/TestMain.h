#pragma once
// What every test executable's main does: an application object of the
// kind its tests need, offscreen, with the source tree's installation file.

#include "InstallationSettings.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

// Qt's threads are detached: QThread::wait() and the thread pool return once a
// thread's work is over, before the thread has left the C library. The leak
// check that runs at exit stops every thread to read its stack, and a thread
// caught halfway out crashes it ("Tracer caught signal 11"), failing a test
// that passed. So a test process, after its application object is gone, waits
// a few seconds at most until it is down to its own thread.
inline void wait_until_the_other_threads_have_ended()
{
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code error;
        auto threads = std::filesystem::directory_iterator("/proc/self/task", error);
        if (error || std::distance(threads, std::filesystem::directory_iterator()) <= 1)
            return;
        std::this_thread::sleep_for(5ms);
    }
}

// Runs every test under an Application (prepared by `prepare`), then lets
// Qt's threads end before the process does.
template <class Application, class Prepare>
int run_all_tests(int& argc, char** argv, Prepare prepare)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int failed = 0;
    {
        Application app(argc, argv);
        InstallationSettings::set_shipped_file(QStringLiteral(ZERIMO_SHIPPED_INSTALLATION));
        prepare(app);
        ::testing::InitGoogleTest(&argc, argv);
        failed = RUN_ALL_TESTS();
    }
    wait_until_the_other_threads_have_ended();
    return failed;
}
