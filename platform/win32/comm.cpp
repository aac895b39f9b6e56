#include "platform/win32/comm.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/internal/comm_port.h"
#include "platform/win32/sync.h"

namespace win32 {

void InputQueue::Add(const std::uint8_t* bytes, std::size_t count, std::mutex& take)
{
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    std::size_t head = head_.load(std::memory_order_acquire);
    if (tail - head + count > capacity_) {
        std::lock_guard lock(take);
        head = head_.load(std::memory_order_relaxed);
        std::size_t capacity = capacity_ * 2;
        while (tail - head + count > capacity) capacity *= 2;
        auto grown = std::make_unique<std::uint8_t[]>(capacity);
        for (std::size_t at = head; at != tail; ++at) grown[at & (capacity - 1)] = bytes_[at & (capacity_ - 1)];
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    const std::size_t start = tail & (capacity_ - 1);
    const std::size_t first = std::min(count, capacity_ - start);
    std::memcpy(bytes_.get() + start, bytes, first);
    std::memcpy(bytes_.get(), bytes + first, count - first);
    tail_.store(tail + count, std::memory_order_release);
}

void InputQueue::Take(std::uint8_t* out, std::size_t count)
{
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t start = head & (capacity_ - 1);
    const std::size_t first = std::min(count, capacity_ - start);
    std::memcpy(out, bytes_.get() + start, first);
    std::memcpy(out + first, bytes_.get(), count - first);
    head_.store(head + count, std::memory_order_release);
}

void CommPort::Complete(OVERLAPPED* overlapped, DWORD error, DWORD bytes)
{
    overlapped->InternalHigh = bytes;
    StoreStatus(overlapped, error);
    SignalEventHandle(overlapped->hEvent);
}

bool CommPort::ReadReady() const
{
    const bool returnAtOnce = timeouts_.ReadIntervalTimeout == MAXDWORD;
    return returnAtOnce || queue_.size() >= read_.count;
}

DWORD CommPort::FinishRead()
{
    std::unique_lock take(takeLock_);
    return FinishReadTaking(take);
}

DWORD CommPort::FinishReadTaking(std::unique_lock<std::mutex>& take)
{
    const PendingRead read = read_;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(read.count, queue_.size()));
    queue_.Take(read.buffer, count);
    read_ = {};
    take.unlock();
    TakeWindowBack();
    Complete(read.overlapped, ERROR_SUCCESS, count);
    GiveRoom();
    return count;
}

void CommPort::GiveRoom()
{
    if (ioWaitsForRoom_ && queue_.size() < kQueueLimit / 2) {
        ioWaitsForRoom_ = false;
        Wake();
    }
}

bool CommPort::TakeWaiting(std::uint8_t* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped,
                           Waitable* event)
{
    {
        std::lock_guard take(takeLock_);
        if (read_.overlapped || count == 0 || queue_.size() < count) return false;
        queue_.Take(buffer, count);
    }
    overlapped->InternalHigh = count;
    StoreStatus(overlapped, ERROR_SUCCESS);
    if (bytesRead) *bytesRead = count;
    if (event) {
        event->SignalUnlocked();
    } else {
        std::lock_guard lock(KernelLock());
        SignalEventHandle(overlapped->hEvent);
    }
    // The I/O thread stops reading at a full queue and waits for room. This wakes it once the
    // flag is seen here; a read that finds the queue empty before that goes the locked way,
    // which sees the flag and wakes it.
    if (ioWaitsForRoom_.load()) {
        std::lock_guard lock(KernelLock());
        GiveRoom();
    }
    return true;
}

std::chrono::microseconds GatherWindow(DWORD baudRate)
{
    if (baudRate == 0) return kLongestGather;
    // 10 bits a byte on the line.
    const auto limit = std::chrono::microseconds(kGatherLimit * 10 * 1000000 / baudRate);
    return std::min(kLongestGather, limit);
}

void CommPort::CountArrival(std::size_t count)
{
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - periodStart_);
    if (elapsed >= gatherWindow_) {
        // Bytes a window, over the period that ended.
        fastStream_ = periodBytes_ * static_cast<std::size_t>(gatherWindow_.count()) >=
                      kFastStream * static_cast<std::size_t>(elapsed.count());
        periodStart_ = now;
        periodBytes_ = 0;
    }
    periodBytes_ += count;
}

// While bytes trickle in, they are taken from the device once a gathering window and a pending
// read completes only when a window has passed: one wake-up a window instead of one a chunk. A fast
// stream, or a queue past the limit, completes the read at once.
void CommPort::Deliver(const std::uint8_t* bytes, std::size_t count)
{
    queue_.Add(bytes, count, takeLock_);
    CountArrival(count);
    if (fastStream_ || queue_.size() >= kGatherLimit) {
        if (read_.overlapped && ReadReady()) FinishRead();
    } else if (!gathering_) {
        gathering_ = true;
        gatherEnd_ = Clock::now() + gatherWindow_;
        readerTimes_ = atWindowEnd_;
        HandWindowToReader();
    }
}

void CommPort::EndGathering()
{
    if (read_.overlapped && ReadReady()) FinishRead();
}

void CommPort::HandWindowToReader()
{
    if (!gathering_ || !readerTimes_ || !read_.overlapped || failure_ != 0) return;
    if (!dueEvent_) {
        std::shared_ptr<Object> event = FindShared(read_.overlapped->hEvent);
        if (!event || !Waitable::Accepts(event->kind)) {
            // No event to wait on: the I/O thread times the window.
            readerTimes_ = false;
            Wake();
            return;
        }
        dueEvent_ = std::move(event);
    }
    static_cast<Waitable*>(dueEvent_.get())->SetDue(this, gatherEnd_);
}

void CommPort::TakeWindowBack()
{
    if (!dueEvent_) return;
    static_cast<Waitable*>(dueEvent_.get())->ClearDue(this);
    dueEvent_.reset();
}

// In the thread that waits for the pending read, lock held: the window has passed.
void CommPort::RunDue()
{
    TakeWindowBack();
    if (!gathering_ || failure_ != 0 || stopping_) return;
    if (ioReading_ || Clock::now() < gatherEnd_) {
        // The I/O thread is reading the device this moment (a hang-up): look again shortly.
        if (ioReading_) gatherEnd_ = std::max(gatherEnd_, Clock::now() + std::chrono::milliseconds(1));
        HandWindowToReader();
        return;
    }
    gathering_ = false;
    // Bytes found start the next window, which goes to the next read as this one did.
    atWindowEnd_ = true;
    ReadDeviceHeld();
    atWindowEnd_ = false;
    EndGathering();
    // The stream has paused: the I/O thread watches the device for its next byte again.
    if (!gathering_ && failure_ == 0) {
        readerTimes_ = false;
        Wake();
    }
}

void CommPort::Fail(DWORD error)
{
    if (failure_ == 0) failure_ = error;
    TakeWindowBack();
    // Bytes gathered before a hang-up are delivered first; closing the port drops them.
    if (read_.overlapped && !queue_.empty() && !stopping_) FinishRead();
    if (read_.overlapped) {
        OVERLAPPED* overlapped = read_.overlapped;
        {
            std::lock_guard take(takeLock_);
            read_ = {};
        }
        Complete(overlapped, failure_, 0);
    }
    if (write_.overlapped) {
        OVERLAPPED* overlapped = write_.overlapped;
        const DWORD done = write_.done;
        write_ = {};
        Complete(overlapped, failure_, done);
    }
    if (modemWait_.overlapped) {
        OVERLAPPED* overlapped = modemWait_.overlapped;
        modemWait_ = {};
        Complete(overlapped, failure_, 0);
    }
}

void CommPort::AddModemEvents(DWORD events)
{
    eventHistory_ |= events & mask_;
    if (eventHistory_ != 0 && modemWait_.overlapped) {
        *modemWait_.eventMask = eventHistory_;
        eventHistory_ = 0;
        OVERLAPPED* overlapped = modemWait_.overlapped;
        modemWait_ = {};
        Complete(overlapped, ERROR_SUCCESS, 0);
    }
}

void CommPort::Abort()
{
    stopping_ = true;
    TakeWindowBack();
    if (failure_ == 0) Fail(ERROR_OPERATION_ABORTED);
}

BOOL CommPort::StartRead(std::uint8_t* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    if (read_.overlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    overlapped->InternalHigh = 0;
    std::unique_lock take(takeLock_);
    read_ = {overlapped, buffer, count};
    // Bytes that arrived before a hang-up are still delivered.
    if (ReadReady() || (failure_ != 0 && !queue_.empty())) {
        const DWORD taken = FinishReadTaking(take);
        if (bytesRead) *bytesRead = taken;
        return TRUE;
    }
    if (failure_ != 0) {
        read_ = {};
        SetLastError(failure_);
        return FALSE;
    }
    StoreStatus(overlapped, kPending);
    take.unlock();
    if (Waitable* event = Find<Waitable>(overlapped->hEvent)) event->Reset();
    HandWindowToReader();
    // Reads taken without the lock may have emptied a queue that the I/O thread stopped filling
    // before they saw it stop.
    GiveRoom();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL CommPort::StartWrite(const std::uint8_t* buffer, DWORD count, OVERLAPPED* overlapped)
{
    if (write_.overlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (failure_ != 0) {
        SetLastError(failure_);
        return FALSE;
    }
    overlapped->InternalHigh = 0;
    if (count == 0) {
        Complete(overlapped, ERROR_SUCCESS, 0);
        return TRUE;
    }
    // The I/O thread writes as the device takes the bytes.
    write_ = {overlapped, buffer, count, 0};
    StoreStatus(overlapped, kPending);
    if (Waitable* event = Find<Waitable>(overlapped->hEvent)) event->Reset();
    Wake();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL CommPort::StartModemWait(DWORD* eventMask, OVERLAPPED* overlapped)
{
    if (mask_ == 0 || modemWait_.overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (failure_ != 0) {
        SetLastError(failure_);
        return FALSE;
    }
    overlapped->InternalHigh = 0;
    if (eventHistory_ != 0) {
        *eventMask = eventHistory_;
        eventHistory_ = 0;
        Complete(overlapped, ERROR_SUCCESS, 0);
        return TRUE;
    }
    modemWait_ = {overlapped, eventMask};
    StoreStatus(overlapped, kPending);
    if (Waitable* event = Find<Waitable>(overlapped->hEvent)) event->Reset();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

void CommPort::SetMask(DWORD mask)
{
    mask_ = mask;
    eventHistory_ = 0;
    if (modemWait_.overlapped) {
        *modemWait_.eventMask = 0;
        OVERLAPPED* overlapped = modemWait_.overlapped;
        modemWait_ = {};
        Complete(overlapped, ERROR_SUCCESS, 0);
    }
    Wake();  // the I/O thread starts or stops watching the modem lines
}

}  // namespace win32

using win32::CommPort;

namespace {

// Finds the port under the lock, or sets ERROR_INVALID_HANDLE.
CommPort* FindPort(HANDLE port)
{
    CommPort* found = win32::Find<CommPort>(port);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

// The port, kept alive for a call that works on the device without the lock.
std::shared_ptr<CommPort> SharedPort(HANDLE port)
{
    std::lock_guard lock(win32::KernelLock());
    if (!FindPort(port)) return nullptr;
    return std::static_pointer_cast<CommPort>(win32::FindShared(port));
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creation, DWORD flags, HANDLE templateFile)
{
    (void)access;
    (void)shareMode;  // a port is never shared
    if (!name || security || creation != OPEN_EXISTING || (flags & FILE_FLAG_OVERLAPPED) == 0 ||
        (templateFile != nullptr && templateFile != INVALID_HANDLE_VALUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<CommPort> port = CommPort::Open(name);
    if (!port) return INVALID_HANDLE_VALUE;
    return win32::InsertObject(std::move(port));
}

BOOL SetCommMask(HANDLE port, DWORD mask)
{
    if ((mask & ~win32::kModemEvents) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard lock(win32::KernelLock());
    CommPort* p = FindPort(port);
    if (!p) return FALSE;
    p->SetMask(mask);
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts)
{
    if (!timeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool rest = timeouts->ReadTotalTimeoutMultiplier == 0 && timeouts->ReadTotalTimeoutConstant == 0 &&
                      timeouts->WriteTotalTimeoutMultiplier == 0 && timeouts->WriteTotalTimeoutConstant == 0;
    const bool interval = timeouts->ReadIntervalTimeout == 0 || timeouts->ReadIntervalTimeout == MAXDWORD;
    if (!rest || !interval) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard lock(win32::KernelLock());
    CommPort* p = FindPort(port);
    if (!p) return FALSE;
    p->SetTimeouts(*timeouts);
    return TRUE;
}

BOOL SetCommState(HANDLE port, DCB* dcb)
{
    if (!dcb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<CommPort> p = SharedPort(port);
    if (!p) return FALSE;
    return p->ApplySettings(*dcb) ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    if (!overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The event thread's common case: the byte it asks for is waiting.
    if (auto* p = static_cast<CommPort*>(win32::FindUnlocked(port, win32::Kind::Port))) {
        std::shared_ptr<win32::Object> evicted;
        auto* event =
            static_cast<win32::Waitable*>(win32::FindAlsoUnlocked(overlapped->hEvent, win32::Kind::Event, evicted));
        if (p->TakeWaiting(static_cast<std::uint8_t*>(buffer), count, bytesRead, overlapped, event)) return TRUE;
    }
    std::lock_guard lock(win32::KernelLock());
    CommPort* p = FindPort(port);
    if (!p) return FALSE;
    return p->StartRead(static_cast<std::uint8_t*>(buffer), count, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD count, DWORD* bytesWritten, OVERLAPPED* overlapped)
{
    if (!overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(win32::KernelLock());
    CommPort* p = FindPort(port);
    if (!p) return FALSE;
    const BOOL done = p->StartWrite(static_cast<const std::uint8_t*>(buffer), count, overlapped);
    if (done && bytesWritten) *bytesWritten = count;
    return done;
}

BOOL WaitCommEvent(HANDLE port, DWORD* eventMask, OVERLAPPED* overlapped)
{
    if (!overlapped || !eventMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(win32::KernelLock());
    CommPort* p = FindPort(port);
    if (!p) return FALSE;
    return p->StartModemWait(eventMask, overlapped);
}

BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait)
{
    if (!overlapped || !bytesTransferred) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The state is published last by a completion: once it is not pending, the count is final.
    const auto finished = [&](ULONG_PTR status) {
        *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
        const auto error = static_cast<DWORD>(status);
        if (error == ERROR_SUCCESS) return TRUE;
        SetLastError(error);
        return FALSE;
    };
    // A port of this thread's recent calls is known without the lock.
    if (win32::FindUnlocked(port, win32::Kind::Port)) {
        const ULONG_PTR status = win32::LoadStatus(overlapped);
        if (status != win32::kPending) return finished(status);
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
    }
    for (;;) {
        {
            std::lock_guard lock(win32::KernelLock());
            if (!FindPort(port)) return FALSE;
            const ULONG_PTR status = win32::LoadStatus(overlapped);
            if (status != win32::kPending) return finished(status);
            if (!wait) {
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            }
        }
        if (WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED) return FALSE;
    }
}

BOOL GetCommModemStatus(HANDLE port, DWORD* modemStatus)
{
    if (!modemStatus) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<CommPort> p = SharedPort(port);
    if (!p) return FALSE;
    return p->ReadModemStatus(*modemStatus) ? TRUE : FALSE;
}
