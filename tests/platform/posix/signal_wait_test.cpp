// Signals taken by a waiting thread: a signal sent to the process from another thread reaches the
// waiter, a wait with nothing pending ends at its limit, and a thread started with every signal
// blocked keeps them blocked while its starter's mask is put back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/posix/signal_wait.h"

namespace {

using namespace std::chrono_literals;

bool Blocked(int signal)
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

TEST(SignalWait, TakesASignalSentFromAnotherThreadAndEndsAtItsLimitWithout)
{
    const int signal = SIGRTMIN + 3;
    const posix::SignalWait waited({signal});
    EXPECT_TRUE(Blocked(signal));
    EXPECT_EQ(waited.Next(0ms), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waited.Next(50ms), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    std::thread sender([signal] { posix::SignalProcess(signal); });
    // The limit is only a deadline: the signal ends the wait as soon as it comes.
    EXPECT_EQ(waited.Next(30s), signal);
    sender.join();
    EXPECT_EQ(waited.Next(0ms), 0);
}

TEST(SignalWait, AThreadStartedWithSignalsBlockedKeepsThemAndItsStarterDoesNot)
{
    ASSERT_FALSE(Blocked(SIGTERM));
    bool termBlocked = false, usr1Blocked = false;
    std::thread helper;
    posix::StartWithSignalsBlocked([&] {
        helper = std::thread([&] {
            termBlocked = Blocked(SIGTERM);
            usr1Blocked = Blocked(SIGUSR1);
        });
    });
    EXPECT_FALSE(Blocked(SIGTERM));
    helper.join();
    EXPECT_TRUE(termBlocked);
    EXPECT_TRUE(usr1Blocked);
}

}  // namespace
