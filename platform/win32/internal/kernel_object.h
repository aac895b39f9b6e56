#pragma once
// Internal to the layer: the objects behind handles, the handle table and the one lock that
// guards every object's state. The lock is held only for short bookkeeping, never across a
// system call that can block.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/handles.h"

namespace win32 {

enum class Kind { Event, Thread, Port };

class Object {
public:
    explicit Object(Kind kind) : kind(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Called once, outside the lock, when the object's handle is closed. Waits in progress keep
    // the object alive; a port stops its I/O thread here.
    virtual void OnClose() {}

    const Kind kind;
};

std::mutex& KernelLock();

// A thread blocked in a wait; signalled objects wake it and it looks again.
struct Waiter {
    std::condition_variable wake;
};

// Work that a wait sleeping on an event does itself once its time has come (lock held): a port
// ends its gathering window in the thread that waits for the read, so that a steady trickle wakes
// one thread a window instead of two.
class DueWork {
public:
    virtual void RunDue() = 0;

protected:
    ~DueWork() = default;
};

// Events and threads. The signalled state is atomic, so that the event thread's calls on events
// already signalled or reset need neither the lock nor the handle table (see FindEventUnlocked);
// the list of sleeping waits is used under KernelLock().
class Waitable : public Object {
public:
    Waitable(Kind kind, bool manualReset, bool signalled)
        : Object(kind), manualReset_(manualReset), signalled_(signalled) {}
    static bool Accepts(Kind kind) { return kind == Kind::Event || kind == Kind::Thread; }

    bool Signalled() const { return signalled_.load(); }
    // A wait takes what it finds signalled: an automatic-reset event goes back to not signalled,
    // for one wait only. False when it is not signalled (or another wait took it first).
    bool Take();
    // Lock held: sets it and wakes the sleeping waits.
    void Signal();
    // Lock not held: sets it, and takes the lock to wake sleeping waits only when there are any.
    void SignalUnlocked();
    void Reset() { signalled_.store(false); }
    // Lock held. A wait that has added itself looks at the state again before it sleeps: a
    // SignalUnlocked in between then either sees it waiting or is seen.
    void AddWaiter(Waiter* waiter);
    void RemoveWaiter(Waiter* waiter);
    // Lock held. Gives the event work due at `at` (one piece at a time) and wakes the sleeping
    // waits so that they plan for it; ClearDue takes that work back, if it is still the event's.
    void SetDue(DueWork* work, std::chrono::steady_clock::time_point at);
    void ClearDue(DueWork* work);
    // Lock held: the event's due work and its time, or null.
    DueWork* Due(std::chrono::steady_clock::time_point& at) const
    {
        at = dueAt_;
        return due_;
    }

private:
    void WakeWaiters();

    const bool manualReset_;
    std::atomic<bool> signalled_;
    std::atomic<int> waiting_{0};
    std::vector<Waiter*> waiters_;
    DueWork* due_ = nullptr;
    std::chrono::steady_clock::time_point dueAt_{};
};

// Handle table. InsertObject and CloseHandle take the lock themselves; the Find functions expect
// it held. A closed or foreign handle finds nothing.
HANDLE InsertObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindShared(HANDLE handle);
Object* FindObject(HANDLE handle);

template <class T>
T* Find(HANDLE handle)
{
    Object* object = FindObject(handle);
    return object && T::Accepts(object->kind) ? static_cast<T*>(object) : nullptr;
}

// Signals the event of a completed overlapped operation, if it names one (lock held).
void SignalEventHandle(HANDLE event);

// Objects of the calling thread's recent calls, found without the lock. A thread keeps the last
// few objects it used, alive, until any handle is closed: a call that runs while its object's
// handle is being closed acts as if it came just before. Null for a handle that names no object
// of that kind (then the caller goes the locked way, which reports it).
Object* FindUnlocked(HANDLE handle, Kind kind);
// A further object for the same call, after FindUnlocked found the first: the cache is not
// emptied in between, and an entry replaced to make room goes to `evicted`, which the caller
// keeps until it no longer uses the first object.
Object* FindAlsoUnlocked(HANDLE handle, Kind kind, std::shared_ptr<Object>& evicted);
Waitable* FindEventUnlocked(HANDLE handle);

// The events of a wait's handles, all of them found without the lock, or false. A wait loop
// passes the same array each time: the last one and its events are remembered.
inline constexpr DWORD kWaitMemo = 8;
bool FindEventsUnlocked(DWORD count, const HANDLE* handles, Waitable** events);

}  // namespace win32
