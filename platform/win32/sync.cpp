#include "platform/win32/sync.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/win32/internal/kernel_object.h"

using win32::Waitable;

namespace {

class Event final : public Waitable {
public:
    Event(bool manualReset, bool signalled) : Waitable(win32::Kind::Event, manualReset, signalled) {}
    static bool Accepts(win32::Kind kind) { return kind == win32::Kind::Event; }
};

using Clock = std::chrono::steady_clock;

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (security || name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return win32::InsertObject(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

// SetEvent, ResetEvent and a wait that finds an event signalled take neither the lock nor the
// handle table when the event is one of the calling thread's recent ones: the serial event
// thread makes several such calls for each byte it receives.
BOOL SetEvent(HANDLE event)
{
    if (Waitable* e = win32::FindEventUnlocked(event)) {
        e->SignalUnlocked();
        return TRUE;
    }
    std::lock_guard lock(win32::KernelLock());
    Event* e = win32::Find<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    if (Waitable* e = win32::FindEventUnlocked(event)) {
        e->Reset();
        return TRUE;
    }
    std::lock_guard lock(win32::KernelLock());
    Event* e = win32::Find<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects{};
    // The first object signalled, taken; WAIT_TIMEOUT when none is.
    const auto signalledSlot = [&]() -> DWORD {
        for (DWORD i = 0; i < count; ++i)
            if (objects[i]->Take()) return WAIT_OBJECT_0 + i;
        return WAIT_TIMEOUT;
    };
    if (win32::FindEventsUnlocked(count, handles, objects.data())) {
        const DWORD result = signalledSlot();
        if (result != WAIT_TIMEOUT || milliseconds == 0) return result;
    }

    std::unique_lock lock(win32::KernelLock());
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = win32::Find<Waitable>(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Work due on one of the events (a port's gathering window that has passed) is done by this
    // wait; `next` becomes the time of the earliest piece not due yet. True when any ran.
    const auto runDueWork = [&](Clock::time_point& next) {
        bool ran = false;
        Clock::time_point now{};
        for (DWORD i = 0; i < count; ++i) {
            Clock::time_point at{};
            win32::DueWork* work = objects[i]->Due(at);
            if (!work) continue;
            if (now == Clock::time_point{}) now = Clock::now();
            if (at <= now) {
                work->RunDue();
                ran = true;
            } else {
                next = std::min(next, at);
            }
        }
        return ran;
    };
    // The common case in a busy event loop: something is signalled already.
    DWORD result = signalledSlot();
    if (result != WAIT_TIMEOUT) return result;
    if (milliseconds == 0) {
        Clock::time_point next = Clock::time_point::max();
        return runDueWork(next) ? signalledSlot() : WAIT_TIMEOUT;
    }

    // The clock is read only when a wait may sleep: a busy event loop calls this once a byte.
    const Clock::time_point deadline =
        milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);

    // Sleep. The objects are kept alive in case another thread closes a handle meanwhile.
    std::array<std::shared_ptr<win32::Object>, MAXIMUM_WAIT_OBJECTS> keep;
    win32::Waiter waiter;
    for (DWORD i = 0; i < count; ++i) {
        keep[i] = win32::FindShared(handles[i]);
        objects[i]->AddWaiter(&waiter);
    }
    for (;;) {
        // Looked at again once added as a waiter: a SignalUnlocked may have come in between.
        result = signalledSlot();
        if (result != WAIT_TIMEOUT) break;
        Clock::time_point wakeAt = deadline;
        if (runDueWork(wakeAt)) continue;
        if (wakeAt == Clock::time_point::max()) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, wakeAt) == std::cv_status::timeout && wakeAt == deadline) {
            result = signalledSlot();
            break;
        }
    }
    for (DWORD i = 0; i < count; ++i) objects[i]->RemoveWaiter(&waiter);
    return result;
}
