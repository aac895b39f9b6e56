/*
 * Wraps eventfd, poll and socket calls for a thread that sleeps until a descriptor or another
 * thread needs it. The waiter puts a WakeUp's fd() in a Watch and calls Wait; Signal makes it
 * readable, and Clear must follow, or the next Wait returns at once.
 */
#include "platform/posix/wait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include "platform/posix/internal/syscall.h"

namespace posix {

// The seam handles at most this many descriptors per wait: nobody waits on more.
constexpr unsigned MaxWatches = 8;

WakeUp::WakeUp() : fd_(Eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!fd_) error_ = errno;
}

void WakeUp::Signal() noexcept
{
    const std::uint64_t one = 1;
    // An eventfd takes a whole 8-byte integer, hence the fixed-width type.
    if (fd_ && Write(fd_.get(), &one, sizeof one) < 0) return;
}

void WakeUp::Clear() noexcept
{
    std::uint64_t count = 0;
    // One read takes the whole count, so several signals end as one wake-up; at zero the
    // non-blocking read fails instead of hanging.
    if (fd_ && Read(fd_.get(), &count, sizeof count) < 0) return;
}

int Wait(Watch* watches, unsigned count, int timeoutMs)
{
    if (count == 0 || count > MaxWatches) {
        errno = EINVAL;
        return -1;
    }
    pollfd polled[MaxWatches];
    for (unsigned i = 0; i < count; ++i) {
        // POLLERR and POLLHUP need no request: poll reports them even when events is 0.
        const short events = static_cast<short>((watches[i].read ? POLLIN : 0) | (watches[i].write ? POLLOUT : 0));
        polled[i] = {watches[i].fd, events, 0};
    }
    const int ready = Poll(polled, count, timeoutMs);
    for (unsigned i = 0; i < count; ++i) {
        // On a timeout or an error the flags are cleared, so none remain from an earlier wait.
        const short seen = ready > 0 ? polled[i].revents : 0;
        watches[i].readable = (seen & POLLIN) != 0;
        watches[i].writable = (seen & POLLOUT) != 0;
        watches[i].failed = (seen & POLLERR) != 0;
        watches[i].hungUp = (seen & POLLHUP) != 0;
    }
    return ready;
}

int SocketError(int socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call does not see the same error.
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : -1;
}

long long WriteSome(int fd, const void* data, std::size_t count)
{
    return Write(fd, data, count);
}

}  // namespace posix
