/*
 * Takes signals by waiting for them: the constructor blocks the set in its thread, and Next then
 * collects one that is pending. Blocking comes first because sigtimedwait can only take a signal
 * that has not been delivered already.
 */
#include "platform/posix/signal_wait.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace posix {
namespace {

sigset_t SetOf(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    return set;
}

}  // namespace

SignalWait::SignalWait(std::vector<int> signals) : signals_(std::move(signals))
{
    const sigset_t set = SetOf(signals_);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Not retried on EINTR: an interrupted wait returns to the caller, whose timed work may be due.
int SignalWait::Next(std::optional<std::chrono::milliseconds> limit) const
{
    const sigset_t set = SetOf(signals_);
    int got = 0;
    if (limit) {
        // The limit splits into seconds and nanoseconds: 2500 ms gives 2 s and 500 * 1000000 =
        // 500000000 ns.
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(limit->count() / 1000);
        wait.tv_nsec = static_cast<long>(limit->count() % 1000) * 1000000L;
        got = ::sigtimedwait(&set, nullptr, &wait);
    } else {
        got = ::sigwaitinfo(&set, nullptr);
    }
    return got > 0 ? got : 0;
}

void SignalProcess(int signal)
{
    ::kill(::getpid(), signal);
}

void IgnoreSignal(int signal)
{
    std::signal(signal, SIG_IGN);
}

void StartWithSignalsBlocked(const std::function<void()>& start)
{
    sigset_t all;
    // Holds the caller's mask, put back whole afterwards, so signals blocked before the call stay
    // blocked.
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    start();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace posix
