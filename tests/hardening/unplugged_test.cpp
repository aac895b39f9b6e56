// The meter unplugged mid-reading (the pseudo-terminal's other end closed): the event thread
// ends, the program keeps running, and Disconnect and a new Connect to a restarted meter work.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/vcl/dispatch.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "tests/support/process_stats.h"
#include "tests/support/serial_faults.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

void Tick() { Dispatch([] { Form1->Timer1Timer(nullptr); }); }

std::string Voltage() { return SnapshotReadings().VoltageText; }

TEST(MeterUnplugged, TheEventThreadEndsAndAReconnectToTheRestartedMeterWorks)
{
    RunFolder folder;
    auto sim = StartSimulator();
    ASSERT_TRUE(sim);
    Program program;
    // Threads while disconnected, after one connection: sanitizers start a helper thread of their
    // own with the first thread the program starts.
    ASSERT_TRUE(ConnectAndReceive());
    Disconnect();
    const int idleThreads = ThreadCount();

    ASSERT_TRUE(ConnectAndReceive());
    ASSERT_GT(ThreadCount(), idleThreads);
    // Unplugged with the stream running, so most likely inside a reading.
    sim->Signal(SIGKILL);
    ASSERT_GE(sim->Wait(), 0);
    sim.reset();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= idleThreads; }, std::chrono::seconds(5)))
        << "the event thread did not end after the hang-up: " << ThreadCount() << " threads, " << idleThreads << " idle";

    // Still connected as far as the window goes: ticks show the no-data screen, without errors.
    DataFlag = false;
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_TRUE(ConnectedFlag);
    EXPECT_EQ(Voltage(), VoltageMask);
    EXPECT_LE(Disconnect().count(), 2000);
    EXPECT_FALSE(ConnectedFlag);

    sim = StartSimulator();
    ASSERT_TRUE(sim);
    ASSERT_TRUE(ConnectAndReceive());
    // A whole reading arrives again (the cut one was dropped at the connect).
    EXPECT_TRUE(WaitUntil([] { return Voltage() != VoltageMask; }, std::chrono::seconds(5)));
    EXPECT_LE(Disconnect().count(), 2000);
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= idleThreads; }, std::chrono::seconds(5)));
}

}  // namespace
