#pragma once
// Waiting on descriptors from code above the platform layers, without the system headers: a
// wake-up counter another thread signals, poll(2) on a few descriptors, a socket's pending
// error, and a single write to a descriptor that may be full. Every call goes through the system-call seam (internal/syscall.h), so a test's fault hook
// reaches them, and EINTR is retried there.
//
// Thread safety: WakeUp::Signal may be called from any thread while another waits; the rest
// belongs to the thread that waits.
#include <cstddef>

#include "platform/posix/file_descriptor.h"

namespace posix {

// A counter (an eventfd, close-on-exec and non-blocking) that wakes a thread waiting on its fd().
class WakeUp {
public:
    // Opens the counter; when that fails, the object is false and Error() holds the errno value.
    WakeUp();

    explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
    int Error() const noexcept { return error_; }
    int fd() const noexcept { return fd_.get(); }
    // Adds one. Fails only when the counter is full, which wakes the waiter all the same.
    void Signal() noexcept;
    // Takes the count back to zero, once the waiter has woken.
    void Clear() noexcept;

private:
    FileDescriptor fd_;
    int error_ = 0;
};

// One descriptor to wait on (poll(2)'s POLLIN and POLLOUT), and what the wait found on it.
struct Watch {
    int fd = -1;
    bool read = false;
    bool write = false;
    // Set by Wait.
    bool readable = false;  // POLLIN
    bool writable = false;  // POLLOUT
    bool failed = false;    // POLLERR
    bool hungUp = false;    // POLLHUP
};

// Waits until one of `count` descriptors is ready or `timeoutMs` has passed (-1: no limit; 0: only
// look). The number of descriptors with something found, or -1 with the cause in errno.
int Wait(Watch* watches, unsigned count, int timeoutMs);

// The error pending on `socket` (SO_ERROR): 0 when none, -1 when it cannot be asked.
int SocketError(int socket);

// One write(2) of up to `count` bytes to `fd` (a pipe, a terminal, a socket): how many went out,
// or -1 with the cause in errno (EAGAIN: a non-blocking one is full; Wait for it to take more).
long long WriteSome(int fd, const void* data, std::size_t count);

}  // namespace posix
