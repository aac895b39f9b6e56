#pragma once
// A platform table for Tserial_event that passes every call to the real win32 layer, counts the
// ones the tests watch, and on request fakes a few: refused settings, a missing event, zero-byte
// reads, and the modem lines a pseudo-terminal does not have.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "serial/serial_platform.h"

struct FakeSerialState {
    // What to fake.
    int missingEventCall = -1;          // this CreateEventA call (0..6) gives missingEventValue
    HANDLE missingEventValue = nullptr;
    bool refuseMask = false;
    bool refuseTimeouts = false;
    bool refuseSettings = false;        // with ERROR_INVALID_PARAMETER
    bool zeroByteReads = false;         // reads complete at once with no byte
    bool fakeModem = false;             // modem-event waits pend until CompleteModemWait
    bool failThreadStart = false;       // the thread start fails with ERROR_NOT_ENOUGH_MEMORY

    // What was seen.
    int eventCalls = 0;
    int reads = 0;
    int pendingReads = 0;               // reads that had to wait for bytes: wake-ups of the thread
    int readCollections = 0;
    int waits = 0;                      // WaitForMultipleObjects calls entered
    int waitsAtLastCollection = 0;
    int modemWaits = 0;
    int createFileCalls = 0;
    int threadStarts = 0;
    int endlessThreadWaits = 0;         // WaitForSingleObject calls entered with INFINITE
    std::string openedName;
    DWORD mask = 0xFFFFFFFF;

    // The pending fake modem-event wait.
    OVERLAPPED* modemOverlap = nullptr;
    DWORD* modemEvents = nullptr;
    DWORD modemStatus = 0;
};

// The one fake, shared by the functions of the table. Tests lock Mutex() to read State().
class FakeSerial {
public:
    FakeSerial();   // resets the state
    ~FakeSerial();
    const SerialPlatform& Platform() const;

    std::mutex& Mutex();
    FakeSerialState& State();
    // Waits (with a limit) until the condition on the state holds; true if it did.
    template <class Condition>
    bool WaitFor(Condition condition)
    {
        std::unique_lock lock(Mutex());
        return Changed().wait_for(lock, std::chrono::seconds(10), [&] { return condition(State()); });
    }
    // Completes the pending modem-event wait with these events and modem status.
    void CompleteModemWait(DWORD events, DWORD status);

private:
    std::condition_variable& Changed();
};
