// Connect and disconnect many times while the simulator streams: every disconnect ends the event
// thread within 2000 ms, and the cycles leave no file descriptor, thread or memory behind.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/process_stats.h"
#include "tests/support/serial_faults.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

constexpr int kCycles = 1000;

// A leak of 2 KiB a cycle shows after 1000 cycles; allocator noise stays well below it.
constexpr long kRssToleranceKb = 2048;

TEST(ConnectCycles, EachDisconnectIsPromptAndTheCyclesLeaveNothingBehind)
{
    RunFolder folder;
    const auto sim = StartSimulator();
    ASSERT_TRUE(sim) << "the simulator did not link ports/COM1";
    Program program;

    auto cycle = [&](int n) {
        ASSERT_TRUE(ConnectAndReceive()) << "cycle " << n << ": no data within 5 s";
        const auto took = Disconnect();
        ASSERT_LE(took.count(), 2000) << "cycle " << n << ": disconnect took " << took.count() << " ms";
        ASSERT_TRUE(program.errors.empty()) << "cycle " << n << ": " << program.errors.front();
    };

    ASSERT_NO_FATAL_FAILURE(cycle(1));
    const int files = OpenFileCount();
    const int threads = ThreadCount();
    const long rss = ResidentKb();
    long slowest = 0;
    for (int n = 2; n <= kCycles; ++n) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(cycle(n));
        slowest = std::max<long>(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start).count());
    }
    // A thread whose handle was signalled may take a moment more to leave the process.
    EXPECT_TRUE(WaitUntil([&] { return OpenFileCount() <= files && ThreadCount() <= threads; }, std::chrono::seconds(2)))
        << "files " << files << " -> " << OpenFileCount() << ", threads " << threads << " -> " << ThreadCount();
    std::cout << "cycles survived: " << kCycles << "; slowest cycle " << slowest << " ms; files " << files << " -> "
              << OpenFileCount() << ", threads " << threads << " -> " << ThreadCount() << ", RSS " << rss
              << " -> " << ResidentKb() << " KiB\n";
    if (!kSanitized) {
        EXPECT_LE(ResidentKb(), rss + kRssToleranceKb);
    }
}

}  // namespace
