/*
 * Puts a function of its own behind twelve entries of a serial platform table. Each looks at one
 * shared state under its lock, and then either gives the result a test asked for or passes the
 * call to the real function. Plain function pointers carry no context, so the state, its mutex and
 * its condition variable live at file scope, and each new FakeSerial resets the state. A faked
 * modem wait is the one call that stays open: its pointers are stored until CompleteModemWait
 * fills them in and signals the event.
 */
#include "tests/support/fake_serial_platform.h"

namespace {

std::mutex mutex;
std::condition_variable changed;
FakeSerialState state;

// Notifying before f runs loses no wake-up: a waiter must get the mutex back before it checks its
// condition, and that happens only after f has returned. The mutex is not recursive, so f must not
// call Update itself.
template <class F>
auto Update(F f)
{
    std::lock_guard lock(mutex);
    changed.notify_all();
    return f(state);
}

HANDLE FakeCreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // Compares the count from before this call, so calls are numbered from 0: with
    // missingEventCall 2 the third call gets missingEventValue. The default -1 matches none.
    const bool missing = Update([](FakeSerialState& s) { return s.eventCalls++ == s.missingEventCall; });
    if (missing) return Update([](FakeSerialState& s) { return s.missingEventValue; });
    return CreateEventA(security, manualReset, initialState, name);
}

DWORD FakeWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms)
{
    // Counted before blocking, so a test can see that a thread has come to its wait.
    Update([](FakeSerialState& s) { return ++s.waits; });
    return WaitForMultipleObjects(count, handles, waitAll, ms);
}

DWORD FakeWaitForSingleObject(HANDLE handle, DWORD ms)
{
    if (ms == INFINITE) Update([](FakeSerialState& s) { return ++s.endlessThreadWaits; });
    return WaitForSingleObject(handle, ms);
}

HANDLE FakeCreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
                       DWORD flags, HANDLE templateFile)
{
    // Recorded before the open, so a port that cannot be opened still shows up by name.
    Update([&](FakeSerialState& s) {
        ++s.createFileCalls;
        s.openedName = name;
        return 0;
    });
    return CreateFileA(name, access, share, security, creation, flags, templateFile);
}

BOOL FakeSetCommMask(HANDLE port, DWORD mask)
{
    // The mask is noted even when it is refused.
    if (Update([&](FakeSerialState& s) { s.mask = mask; return s.refuseMask; })) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return SetCommMask(port, mask);
}

BOOL FakeSetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts)
{
    if (Update([](FakeSerialState& s) { return s.refuseTimeouts; })) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return SetCommTimeouts(port, timeouts);
}

BOOL FakeSetCommState(HANDLE port, DCB* dcb)
{
    if (Update([](FakeSerialState& s) { return s.refuseSettings; })) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SetCommState(port, dcb);
}

BOOL FakeReadFile(HANDLE port, LPVOID buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    // A zero-byte read has to look finished: status and length are zero and the event is
    // signalled. Its count is then collected through the zeroByteReads case of
    // FakeGetOverlappedResult.
    if (Update([](FakeSerialState& s) { ++s.reads; return s.zeroByteReads; })) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = 0;
        SetEvent(overlapped->hEvent);
        return TRUE;
    }
    const BOOL done = ReadFile(port, buffer, count, bytesRead, overlapped);
    // Kept and put back below, because the locking and notifying in Update could change the last
    // error before the caller reads it.
    const DWORD error = GetLastError();
    if (!done && error == ERROR_IO_PENDING) Update([](FakeSerialState& s) { return ++s.pendingReads; });
    SetLastError(error);
    return done;
}

BOOL FakeWaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped)
{
    if (!Update([](FakeSerialState& s) { return s.fakeModem; })) return WaitCommEvent(port, events, overlapped);
    // Reset before the wait is published: the test may complete it at once.
    ResetEvent(overlapped->hEvent);
    // Only the addresses are kept, so the caller's OVERLAPPED and event mask must stay alive until
    // the wait is completed.
    Update([&](FakeSerialState& s) {
        ++s.modemWaits;
        s.modemOverlap = overlapped;
        s.modemEvents = events;
        return 0;
    });
    // FALSE with this error is how win32 reports an overlapped call that is still running.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL FakeGetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait)
{
    // 1 is the faked modem wait, known by its OVERLAPPED address, 2 a zero-byte read, 0 a real
    // operation. The modem test comes first, so with both fakes on a modem wait is not counted as
    // a read. Both faked kinds return at once, whatever wait says.
    const int kind = Update([&](FakeSerialState& s) {
        if (s.fakeModem && overlapped == s.modemOverlap) return 1;
        if (s.zeroByteReads) return 2;
        return 0;
    });
    if (kind != 0) {
        *bytes = 0;
    } else if (!GetOverlappedResult(port, overlapped, bytes, wait)) {
        return FALSE;
    }
    if (kind != 1) {
        Update([](FakeSerialState& s) {
            // Noting the waits entered so far lets a test tell whether another wait followed: a
            // collection at 5 waits and a later count of 6 means one did.
            ++s.readCollections;
            s.waitsAtLastCollection = s.waits;
            return 0;
        });
    }
    return TRUE;
}

BOOL FakeGetCommModemStatus(HANDLE port, DWORD* status)
{
    if (!Update([](FakeSerialState& s) { return s.fakeModem; })) return GetCommModemStatus(port, status);
    *status = Update([](FakeSerialState& s) { return s.modemStatus; });
    return TRUE;
}

std::uintptr_t FakeBeginThread(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                               unsigned initFlag, unsigned* threadId)
{
    // Failed starts are counted too; 0 is the failure value of _beginthreadex.
    if (Update([](FakeSerialState& s) { ++s.threadStarts; return s.failThreadStart; })) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return _beginthreadex(security, stackSize, start, argument, initFlag, threadId);
}

SerialPlatform MakePlatform()
{
    SerialPlatform p;
    p.CreateEventA = &FakeCreateEventA;
    p.WaitForMultipleObjects = &FakeWaitForMultipleObjects;
    p.WaitForSingleObject = &FakeWaitForSingleObject;
    p.CreateFileA = &FakeCreateFileA;
    p.SetCommMask = &FakeSetCommMask;
    p.SetCommTimeouts = &FakeSetCommTimeouts;
    p.SetCommState = &FakeSetCommState;
    p.ReadFile = &FakeReadFile;
    p.WaitCommEvent = &FakeWaitCommEvent;
    p.GetOverlappedResult = &FakeGetOverlappedResult;
    p.GetCommModemStatus = &FakeGetCommModemStatus;
    p._beginthreadex = &FakeBeginThread;
    return p;
}

const SerialPlatform platform = MakePlatform();

}  // namespace

FakeSerial::FakeSerial()
{
    std::lock_guard lock(mutex);
    state = FakeSerialState{};
}

FakeSerial::~FakeSerial() = default;

const SerialPlatform& FakeSerial::Platform() const
{
    return platform;
}

std::mutex& FakeSerial::Mutex()
{
    return mutex;
}

FakeSerialState& FakeSerial::State()
{
    return state;
}

std::condition_variable& FakeSerial::Changed()
{
    return changed;
}

void FakeSerial::CompleteModemWait(DWORD events, DWORD status)
{
    // Needs a pending wait: both pointers are null until FakeWaitCommEvent has stored them, so a
    // test first waits for modemWaits to rise.
    HANDLE event = nullptr;
    {
        std::lock_guard lock(mutex);
        *state.modemEvents = events;
        state.modemStatus = status;
        event = state.modemOverlap->hEvent;
    }
    // Signalled last, so the woken thread finds the events and status already written, and outside
    // the lock, so it need not wait for the mutex.
    SetEvent(event);
}
