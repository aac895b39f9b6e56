// Events, waits and the thread start of the win32 layer, also between threads.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "tests/support/wait.h"

namespace {

struct EventCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    DWORD firstWait;
    DWORD secondWait;
};

TEST(Win32Events, StartAsAskedAndResetAsAsked)
{
    const EventCase cases[] = {
        {"automatic, not signalled", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"automatic, signalled: one wait takes it", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, not signalled", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, signalled: stays so", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

// The event thread of the serial class waits on seven slots like these and serves the lowest.
TEST(Win32Waits, GiveTheLowestSignalledSlotAndTakeOnlyThatOne)
{
    HANDLE events[7];
    for (int i = 0; i < 7; ++i) events[i] = CreateEventA(nullptr, i % 2 == 1, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, 0), WAIT_TIMEOUT);

    SetEvent(events[6]);
    SetEvent(events[5]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, INFINITE), WAIT_OBJECT_0 + 2);  // automatic: taken
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, INFINITE), WAIT_OBJECT_0 + 5);  // manual: stays
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, INFINITE), WAIT_OBJECT_0 + 5);
    ResetEvent(events[5]);
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, INFINITE), WAIT_OBJECT_0 + 6);
    EXPECT_EQ(WaitForMultipleObjects(7, events, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[6], 0), WAIT_TIMEOUT);  // the wait took the automatic one

    for (HANDLE e : events) CloseHandle(e);
}

struct Signaller {
    HANDLE go;
    HANDLE done;
};

unsigned SignalWhenTold(void* argument)
{
    auto* s = static_cast<Signaller*>(argument);
    WaitForSingleObject(s->go, INFINITE);
    SetEvent(s->done);
    return 7;
}

TEST(Win32Threads, RunAtOnceAndTheirHandleSignalsAtTheEnd)
{
    Signaller s{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &SignalWhenTold, &s, 0, nullptr));
    ASSERT_NE(thread, nullptr);

    // The thread is blocked on "go": a wait with a limit gives up.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    HANDLE both[2] = {s.done, thread};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);

    SetEvent(s.go);
    EXPECT_EQ(WaitForMultipleObjects(1, &s.done, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // an ended thread stays signalled
    EXPECT_FALSE(SetEvent(thread));                             // a thread is not an event
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(s.go);
    CloseHandle(s.done);
}

// Signals and waits between threads, some finding their event signalled at once and some asleep
// when it comes: no signal is lost (each wait would give up after its limit) and an automatic-reset
// event, set once, lets exactly one of several waiting threads through.
struct Relay {
    HANDLE ping;
    HANDLE pong;
    int rounds;
    int timeouts = 0;
};

unsigned Answer(void* argument)
{
    auto* r = static_cast<Relay*>(argument);
    for (int i = 0; i < r->rounds; ++i) {
        if (WaitForSingleObject(r->ping, 10000) != WAIT_OBJECT_0) ++r->timeouts;
        SetEvent(r->pong);
    }
    return 0;
}

struct Gate {
    HANDLE token;
    HANDLE passed;
    HANDLE stop;
    std::atomic<int> through{0};
};

unsigned PassWhenOpen(void* argument)
{
    auto* g = static_cast<Gate*>(argument);
    HANDLE both[2] = {g->stop, g->token};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        ++g->through;
        SetEvent(g->passed);
    }
    return 0;
}

TEST(Win32Waits, SignalsBetweenThreadsAreNeitherLostNorTakenTwice)
{
    Relay relay{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr), 20000};
    HANDLE answering = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Answer, &relay, 0, nullptr));
    ASSERT_NE(answering, nullptr);
    int timeouts = 0;
    for (int i = 0; i < relay.rounds; ++i) {
        SetEvent(relay.ping);
        if (WaitForSingleObject(relay.pong, 10000) != WAIT_OBJECT_0) ++timeouts;
    }
    ASSERT_EQ(WaitForSingleObject(answering, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(timeouts + relay.timeouts, 0) << "a signal was lost";

    Gate gate{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr),
              CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE passing[3];
    for (HANDLE& t : passing) t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PassWhenOpen, &gate, 0, nullptr));
    constexpr int kOpenings = 5000;
    for (int i = 0; i < kOpenings; ++i) {
        SetEvent(gate.token);
        ASSERT_EQ(WaitForSingleObject(gate.passed, 10000), WAIT_OBJECT_0);
    }
    SetEvent(gate.stop);
    for (HANDLE t : passing) EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(gate.through.load(), kOpenings) << "one setting let more than one thread through";

    for (HANDLE h : {relay.ping, relay.pong, answering, gate.token, gate.passed, gate.stop}) CloseHandle(h);
    for (HANDLE t : passing) CloseHandle(t);
}

struct Closing {
    HANDLE go;
    HANDLE used;
    std::atomic<bool> refused{false};
};

unsigned SetTwice(void* argument)
{
    auto* c = static_cast<Closing*>(argument);
    SetEvent(c->used);  // the event is now one this thread has used
    WaitForSingleObject(c->go, INFINITE);
    SetLastError(0);
    c->refused = SetEvent(c->used) == FALSE && GetLastError() == ERROR_INVALID_HANDLE;
    return 0;
}

// A handle closed on one thread is refused on another that used it just before.
TEST(Win32Handles, AHandleClosedOnOneThreadIsRefusedOnAnother)
{
    Closing c{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &SetTwice, &c, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(c.used, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(c.used));
    SetEvent(c.go);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(c.refused) << "the closed event was still set";
    CloseHandle(thread);
    CloseHandle(c.go);
}

struct ClosingInAWait {
    std::atomic<bool> go{false};  // not an event: waiting on one would change what the thread remembers
    HANDLE quiet;
    HANDLE closed;  // manual reset, signalled: each wait on {quiet, closed} returns slot 1
    std::atomic<int> waits{0};
    std::atomic<DWORD> last{0};
    std::atomic<DWORD> error{0};
};

unsigned WaitAgainAfterClose(void* argument)
{
    auto* c = static_cast<ClosingInAWait*>(argument);
    const HANDLE both[] = {c->quiet, c->closed};
    // The same array several times: the wait remembers it and its events.
    for (int i = 0; i < 3; ++i)
        if (WaitForMultipleObjects(2, both, FALSE, 0) == WAIT_OBJECT_0 + 1) ++c->waits;
    if (!WaitUntil([&] { return c->go.load(); })) return 1;
    SetLastError(0);
    c->last = WaitForMultipleObjects(2, both, FALSE, 0);
    c->error = GetLastError();
    return 0;
}

// A wait remembers its last handle array and the events behind it; that memory does not outlive
// a close on another thread, nor a handle changed in the same array.
TEST(Win32Handles, AWaitLooksAtTheHandlesItIsGivenEachTime)
{
    ClosingInAWait c;
    c.quiet = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    c.closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WaitAgainAfterClose, &c, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return c.waits.load() == 3; }));
    ASSERT_TRUE(CloseHandle(c.closed));
    c.go = true;
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(c.last.load(), WAIT_FAILED) << "the wait still found the closed event";
    EXPECT_EQ(c.error.load(), ERROR_INVALID_HANDLE);
    CloseHandle(thread);

    HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE clear = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE handles[] = {c.quiet, set};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    handles[1] = clear;
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT) << "the old array's event answered";
    handles[0] = set;
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE h : {c.quiet, set, clear}) CloseHandle(h);
}

TEST(Win32Handles, ClosedAndForeignHandlesAreRefused)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    HANDLE fresh = CreateEventA(nullptr, FALSE, TRUE, nullptr);  // may reuse the slot

    const HANDLE refused[] = {event, INVALID_HANDLE_VALUE, nullptr};
    for (HANDLE h : refused) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_FALSE(CloseHandle(h));
    }
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);  // the stale handle did not reach it
    CloseHandle(fresh);

    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
