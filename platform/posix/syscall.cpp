/*
 * Wraps system calls so that one process-wide hook can make them fail and an interrupted call is
 * made again. The wrappers pass their call as a lambda to Retry, which asks the hook first and
 * enters the kernel only when the hook returns 0. Close stands apart because it must not be
 * repeated. Results keep the system's convention, -1 with the cause in errno, so callers cannot
 * tell an injected failure from a real one. OpenDir builds on Open and hands its descriptor to a
 * Directory, which closes the stream when it goes.
 */
#include "platform/posix/internal/syscall.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {
namespace {

// Shared by all threads; null means no hook, and the calls go straight to the system.
std::atomic<Hook> hook{nullptr};

// Runs attempt until it ends in something other than EINTR. The hook gets the kind of call, the
// descriptor (-1 where the call has none) and request, which is the byte count for reads and
// writes, the request number for ioctl and 0 for the others.
template <class F>
auto Retry(Call call, int fd, unsigned long request, F attempt)
{
    for (;;) {
        decltype(attempt()) result;
        const Hook h = hook.load(std::memory_order_acquire);
        // A nonzero answer is the errno value to fail with, and the real call is then skipped:
        // ENOSPC from the hook during a Write gives -1 with errno ENOSPC and nothing written.
        const int injected = h ? h(call, fd, request) : 0;
        if (injected != 0) {
            errno = injected;
            result = -1;
        } else {
            result = attempt();
        }
        // An injected EINTR takes this path too and the hook is asked again, so a hook must stop
        // returning EINTR at some point or the loop never ends.
        if (result == -1 && errno == EINTR) continue;
        return result;
    }
}

}  // namespace

void SetHook(Hook h)
{
    // The release pairs with the acquire loads, so a thread that sees the new hook also sees what
    // was written before it was set.
    hook.store(h, std::memory_order_release);
}

int Open(const char* path, int flags, mode_t mode)
{
    return Retry(Call::Open, -1, 0, [&] { return ::open(path, flags, mode); });
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    return Retry(Call::Read, fd, count, [&] { return ::read(fd, buffer, count); });
}

ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    // Reported to the hook as Call::Read, so a hook that fails reads reaches both kinds.
    return Retry(Call::Read, fd, count, [&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    return Retry(Call::Write, fd, count, [&] { return ::write(fd, buffer, count); });
}

int Poll(pollfd* fds, unsigned count, int timeoutMs)
{
    // The hook is told of the first descriptor only, and fds[0] is read before the call, so the
    // array needs at least one entry.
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

int Fcntl(int fd, int command, int argument)
{
    return Retry(Call::Fcntl, fd, 0, [&] { return ::fcntl(fd, command, argument); });
}

int Stat(const char* path, struct stat* info)
{
    return Retry(Call::Stat, -1, 0, [&] { return ::stat(path, info); });
}

int Lstat(const char* path, struct stat* info)
{
    return Retry(Call::Stat, -1, 0, [&] { return ::lstat(path, info); });
}

int Fstat(int fd, struct stat* info)
{
    return Retry(Call::Stat, fd, 0, [&] { return ::fstat(fd, info); });
}

int FstatAt(int dirFd, const char* name, struct stat* info, int flags)
{
    return Retry(Call::Stat, dirFd, 0, [&] { return ::fstatat(dirFd, name, info, flags); });
}

int Fsync(int fd)
{
    return Retry(Call::Fsync, fd, 0, [&] { return ::fsync(fd); });
}

int Fdatasync(int fd)
{
    return Retry(Call::Fdatasync, fd, 0, [&] { return ::fdatasync(fd); });
}

int Ftruncate(int fd, off_t size)
{
    return Retry(Call::Ftruncate, fd, 0, [&] { return ::ftruncate(fd, size); });
}

int Mkdir(const char* path, mode_t mode)
{
    return Retry(Call::Mkdir, -1, 0, [&] { return ::mkdir(path, mode); });
}

int Fchmod(int fd, mode_t mode)
{
    return Retry(Call::Fchmod, fd, 0, [&] { return ::fchmod(fd, mode); });
}

int Fchown(int fd, uid_t owner, gid_t group)
{
    return Retry(Call::Fchown, fd, 0, [&] { return ::fchown(fd, owner, group); });
}

int Access(const char* path, int mode)
{
    // AT_EACCESS checks with the effective user and group, as an open would; plain access() uses
    // the real ones.
    return Retry(Call::Access, -1, 0, [&] { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); });
}

int Rename(const char* from, const char* to)
{
    return Retry(Call::Rename, -1, 0, [&] { return ::rename(from, to); });
}

int Unlink(const char* path)
{
    return Retry(Call::Unlink, -1, 0, [&] { return ::unlink(path); });
}

int UnlinkAt(int dirFd, const char* name, int flags)
{
    return Retry(Call::Unlink, dirFd, 0, [&] { return ::unlinkat(dirFd, name, flags); });
}

int Mkstemp(char* pathTemplate)
{
    // Each attempt starts from the template as given: a failed one may have filled in the Xs.
    const std::string original(pathTemplate);
    return Retry(Call::Mkstemp, -1, 0, [&] {
        // copy writes no terminating zero; the one already in pathTemplate stays in place because
        // the length is the same.
        original.copy(pathTemplate, original.size());
        return ::mkostemp(pathTemplate, O_CLOEXEC);
    });
}

ssize_t Readlink(const char* path, char* buffer, std::size_t size)
{
    return Retry(Call::Readlink, -1, 0, [&] { return ::readlink(path, buffer, size); });
}

int Eventfd(unsigned initial, int flags)
{
    return Retry(Call::Eventfd, -1, 0, [&] { return ::eventfd(initial, flags); });
}

int Close(int fd)
{
    // Never retried: on Linux the descriptor is gone even when close reports EINTR. An injected
    // failure closes it too, as a real one does.
    const Hook h = hook.load(std::memory_order_acquire);
    const int injected = h ? h(Call::Close, fd, 0) : 0;
    const int result = ::close(fd);
    if (injected == 0) return result;
    // Set after the real close, which may change errno itself.
    errno = injected;
    return -1;
}

Directory& Directory::operator=(Directory&& other) noexcept
{
    // Without this test a self-assignment would close the stream and then keep nothing.
    if (this != &other) {
        if (dir_) ::closedir(dir_);
        dir_ = other.dir_;
        other.dir_ = nullptr;
    }
    return *this;
}

Directory::~Directory()
{
    if (dir_) ::closedir(dir_);
}

int Directory::fd() const noexcept
{
    return dir_ ? ::dirfd(dir_) : -1;
}

// The name belongs to the stream and may be overwritten by the next call, so copy it to keep it.
// Null means the end or a failed read, and "." and ".." are returned like other entries.
const char* Directory::Next() noexcept
{
    if (!dir_) return nullptr;
    const dirent* entry = ::readdir(dir_);
    return entry ? entry->d_name : nullptr;
}

Directory OpenDir(const char* path)
{
    // Opened through the seam rather than with opendir, so the hook can fail it; O_DIRECTORY
    // refuses a name that is not a folder.
    FileDescriptor folder(Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return {};
    DIR* dir = ::fdopendir(folder.get());
    if (!dir) return {};
    // Given up only after fdopendir succeeded: before that folder must still close the descriptor,
    // and after it closedir does, so keeping both would close it twice.
    folder.release();  // the listing owns it now
    return Directory(dir);
}

}  // namespace posix
