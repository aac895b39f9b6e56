#pragma once
// Signals taken by a thread that waits for them (sigtimedwait), not by a handler: they are blocked
// in the thread that sets the wait up, before any other thread starts, so that every thread
// inherits the block and only the waiter ever takes them. And a thread's start with every signal
// blocked, for helper threads that must never take one.
//
// Thread safety: a SignalWait belongs to the thread that made it; SignalProcess and
// StartWithSignalsBlocked may be called from any thread.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace posix {

class SignalWait {
public:
    // Blocks `signals` in the calling thread (threads it starts from now on inherit that).
    explicit SignalWait(std::vector<int> signals);

    // Waits for one of the signals, at most `limit` (none: no limit). The signal taken, or 0 when
    // the time ran out or another signal (a stop and continue) broke the wait off: the caller
    // looks at its timed work and waits again.
    int Next(std::optional<std::chrono::milliseconds> limit) const;

private:
    std::vector<int> signals_;
};

// Sends `signal` to the whole process (kill(getpid())), not to the calling thread, so that the
// thread that waits for it takes it wherever it is sent from.
void SignalProcess(int signal);

// From now on `signal` is dropped when it comes (SIGPIPE: a write to a pipe nobody reads fails
// with EPIPE instead of ending the process).
void IgnoreSignal(int signal);

// Calls `start` (which starts a thread) with every signal blocked in the calling thread, the mask
// put back after: the thread started inherits the full block.
void StartWithSignalsBlocked(const std::function<void()>& start);

}  // namespace posix
