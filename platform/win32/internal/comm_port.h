#pragma once
// Internal to the layer: an open serial port. The queue and the pending operations are shared
// between the callers and the port's I/O thread and are used under KernelLock(); a read whose
// bytes are waiting takes them without it (see TakeWaiting). The device side (opening, line
// settings, the I/O thread) is per OS, in comm_linux.cpp.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/comm.h"
#include "platform/win32/internal/kernel_object.h"
#include "platform/win32/internal/syscall.h"

namespace win32 {

// Completion state of an overlapped record while its operation is pending.
inline constexpr ULONG_PTR kPending = 0x103;
inline constexpr DWORD kModemEvents = EV_RING | EV_RLSD;

// How long bytes that trickle in are gathered before a pending read completes, as a driver's
// latency timer does: a slow stream then costs a few wake-ups a second instead of one a chunk.
// 100 ms (a reading still reaches the screen within one 250 ms tick), shorter at speeds where that
// would let more than kGatherLimit bytes wait in the device's buffer (the kernel's terminal buffer
// holds 4 KiB). The window's end is timed by the thread that waits for the read (see RunDue).
inline constexpr std::chrono::microseconds kLongestGather{100000};
inline constexpr std::size_t kGatherLimit = 2048;
// A stream that brings this many bytes a window (25.6 KB/s, over twice the 115200-baud line rate)
// is no trickle: its reads complete at once, as gathering would only hold back a writer that waits
// for room (a pseudo-terminal).
inline constexpr std::size_t kFastStream = 2560;
std::chrono::microseconds GatherWindow(DWORD baudRate);

// An overlapped record's completion state, read by GetOverlappedResult without the lock.
inline void StoreStatus(OVERLAPPED* overlapped, ULONG_PTR status)
{
    std::atomic_ref(overlapped->Internal).store(status, std::memory_order_release);
}
inline ULONG_PTR LoadStatus(OVERLAPPED* overlapped)
{
    return std::atomic_ref(overlapped->Internal).load(std::memory_order_acquire);
}

// The port's input queue, a ring that grows when full. One thread adds at a time (the I/O
// thread, under KernelLock()) and one takes at a time (under the port's take lock, with or
// without KernelLock()): the two positions are all they share. Growing holds the take lock.
class InputQueue {
public:
    InputQueue() : bytes_(new std::uint8_t[kFirstCapacity]), capacity_(kFirstCapacity) {}
    std::size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }
    bool empty() const { return size() == 0; }
    // Adder; `take` is the port's take lock, held only to grow.
    void Add(const std::uint8_t* bytes, std::size_t count, std::mutex& take);
    // Taker, count at most size().
    void Take(std::uint8_t* out, std::size_t count);

private:
    static constexpr std::size_t kFirstCapacity = 16 * 1024;  // a power of two, as each capacity
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_;
    std::atomic<std::size_t> head_{0};  // positions count every byte ever taken or added
    std::atomic<std::size_t> tail_{0};
};

class CommPort final : public Object, private DueWork {
public:
    static bool Accepts(Kind kind) { return kind == Kind::Port; }

    // Opens the port with that name; null with the cause in GetLastError.
    static std::shared_ptr<CommPort> Open(const char* name);
    CommPort(sys::FileDescriptor device, sys::FileDescriptor wake, bool hasModemLines);
    ~CommPort() override;
    void OnClose() override;

    // Device side, called without the lock. Set GetLastError on failure.
    bool ApplySettings(const DCB& dcb);
    bool ReadModemStatus(DWORD& status);

    // Without KernelLock(): completes the read at once and returns true when no read is pending
    // and all its bytes are waiting; otherwise false, and the caller goes the locked way. The
    // event is the overlapped record's, if known (else it is signalled the locked way).
    bool TakeWaiting(std::uint8_t* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped, Waitable* event);

    // Everything below runs under KernelLock().
    BOOL StartRead(std::uint8_t* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped);
    BOOL StartWrite(const std::uint8_t* buffer, DWORD count, OVERLAPPED* overlapped);
    BOOL StartModemWait(DWORD* eventMask, OVERLAPPED* overlapped);
    void SetMask(DWORD mask);
    void SetTimeouts(const COMMTIMEOUTS& timeouts) { timeouts_ = timeouts; }

private:
    struct PendingRead {
        OVERLAPPED* overlapped = nullptr;
        std::uint8_t* buffer = nullptr;
        DWORD count = 0;
    };
    struct PendingWrite {
        OVERLAPPED* overlapped = nullptr;
        const std::uint8_t* buffer = nullptr;
        DWORD count = 0;
        DWORD done = 0;
    };
    struct PendingModemWait {
        OVERLAPPED* overlapped = nullptr;
        DWORD* eventMask = nullptr;
    };

    // Beyond this the I/O thread stops reading and the device's own buffer holds the rest.
    static constexpr std::size_t kQueueLimit = 64 * 1024;

    using Clock = std::chrono::steady_clock;

    static void Complete(OVERLAPPED* overlapped, DWORD error, DWORD bytes);
    bool ReadReady() const;
    // Moves the queued bytes into the pending read and completes it; the bytes moved.
    DWORD FinishRead();
    // The same with the take lock held, which it releases.
    DWORD FinishReadTaking(std::unique_lock<std::mutex>& take);
    // Wakes the I/O thread if it waits for room that is there now.
    void GiveRoom();
    // Completes the pending read with what was gathered, once the window has passed.
    void EndGathering();
    // A window that follows one whose end found bytes (a steady stream) is timed by the reader:
    // its end goes to the waits on the pending read's event, and the waiting thread reads the
    // device itself when it has passed, so that a steady trickle wakes that thread alone. The
    // first window after a pause is timed by the I/O thread, as is the rest of a short burst.
    // TakeWindowBack when the read ends.
    void HandWindowToReader();
    void TakeWindowBack();
    void RunDue() override;
    // Keeps the rate of arrival, one window at a time, to tell a trickle from a fast stream.
    void CountArrival(std::size_t count);
    void Deliver(const std::uint8_t* bytes, std::size_t count);
    void Fail(DWORD error);
    void AddModemEvents(DWORD events);
    void Abort();
    bool WantsInput() const { return failure_ == 0 && queue_.size() < kQueueLimit; }

    // Device side.
    void IoThread();
    static constexpr std::size_t kReadChunk = 4096;
    // Lock held in and out, released for the read itself: the bytes read; 0 when none or on failure.
    std::size_t ReadDevice(std::unique_lock<std::mutex>& lock, std::uint8_t (&buffer)[kReadChunk]);
    // Lock held throughout (the device never blocks): reads what the device holds, up to the
    // queue's limit; the bytes read.
    std::size_t ReadDeviceHeld();
    // Lock held: takes the result of a read of the device (its count and errno).
    std::size_t Received(const std::uint8_t* buffer, ssize_t count, int error);
    void WriteDevice();
    void PollModemLines();
    void Wake();

    sys::FileDescriptor device_;
    sys::FileDescriptor wake_;
    const bool hasModemLines_;
    std::thread io_;

    // Under KernelLock(); read_ and taking from the queue also under takeLock_.
    std::mutex takeLock_;
    InputQueue queue_;
    DWORD failure_ = 0;
    bool stopping_ = false;
    std::atomic<bool> ioWaitsForRoom_{false};  // also read by TakeWaiting
    bool gathering_ = false;         // input waits in the device until gatherEnd_
    Clock::time_point gatherEnd_{};
    std::chrono::microseconds gatherWindow_ = GatherWindow(0);
    // The pending read's event while it carries the window's end.
    std::shared_ptr<Object> dueEvent_;
    bool readerTimes_ = false;   // the running window's end is the reader's
    bool atWindowEnd_ = false;   // bytes being delivered were read at a window's end
    // The I/O thread reads the device without the lock: no other read may run meanwhile.
    bool ioReading_ = false;
    bool fastStream_ = false;
    Clock::time_point periodStart_{};
    std::size_t periodBytes_ = 0;
    DWORD mask_ = 0;
    DWORD eventHistory_ = 0;
    int modemLines_ = 0;
    COMMTIMEOUTS timeouts_{};
    PendingRead read_;
    PendingWrite write_;
    PendingModemWait modemWait_;
};

}  // namespace win32
