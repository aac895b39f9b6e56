#pragma once
// Internal to the layer: the objects behind handles, the handle table and the one lock that
// guards every object's state. The lock is held only for short bookkeeping, never across a
// system call that can block.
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

// Events and threads. Every member is used under KernelLock().
class Waitable : public Object {
public:
    Waitable(Kind kind, bool manualReset, bool signalled)
        : Object(kind), manualReset_(manualReset), signalled_(signalled) {}
    static bool Accepts(Kind kind) { return kind == Kind::Event || kind == Kind::Thread; }

    bool Signalled() const { return signalled_; }
    // The wait that saw it signalled takes it: an automatic-reset event goes back to not signalled.
    void Take() { if (!manualReset_) signalled_ = false; }
    void Signal();
    void Reset() { signalled_ = false; }
    void AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
    void RemoveWaiter(Waiter* waiter);

private:
    bool manualReset_;
    bool signalled_;
    std::vector<Waiter*> waiters_;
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

}  // namespace win32
