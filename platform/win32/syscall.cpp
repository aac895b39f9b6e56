#include "platform/win32/internal/syscall.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace win32::sys {
namespace {

std::atomic<Hook> hook{nullptr};

template <class F>
auto Retry(Call call, int fd, unsigned long request, F attempt)
{
    for (;;) {
        decltype(attempt()) result;
        const Hook h = hook.load(std::memory_order_acquire);
        const int injected = h ? h(call, fd, request) : 0;
        if (injected != 0) {
            errno = injected;
            result = -1;
        } else {
            result = attempt();
        }
        if (result == -1 && errno == EINTR) continue;
        return result;
    }
}

}  // namespace

void SetHook(Hook h)
{
    hook.store(h, std::memory_order_release);
}

int Open(const char* path, int flags)
{
    return Retry(Call::Open, -1, 0, [&] { return ::open(path, flags); });
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    return Retry(Call::Read, fd, 0, [&] { return ::read(fd, buffer, count); });
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    return Retry(Call::Write, fd, 0, [&] { return ::write(fd, buffer, count); });
}

int Poll(pollfd* fds, unsigned count, int timeoutMs)
{
    return Retry(Call::Poll, fds[0].fd, 0, [&] { return ::poll(fds, count, timeoutMs); });
}

int Ioctl(int fd, unsigned long request, void* argument)
{
    return Retry(Call::Ioctl, fd, request, [&] { return ::ioctl(fd, request, argument); });
}

int Flock(int fd, int operation)
{
    return Retry(Call::Flock, fd, 0, [&] { return ::flock(fd, operation); });
}

void Close(int fd)
{
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    ::close(fd);
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: case ENOTDIR: case ELOOP: case ENXIO: case ENODEV: case ENAMETOOLONG:
        return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EMFILE: case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOTTY:
        return ERROR_NOT_SUPPORTED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace win32::sys
