#pragma once
// The one seam for system calls of the platform layers. Every open, read, write, poll, ioctl,
// stat, rename and friend that rtl, win32 or vcl makes goes through here: EINTR is retried in this
// one place (close never is), and a hook installed by a test (fault_hook.h) fails chosen calls, to
// reach the error paths of real devices and files (a full disk, an interrupted save, a refused
// ioctl). Every function returns what the system call returns and leaves the cause in errno.
// Internal to the platform: the layers over it include it, the program never does.
//
// Thread safety: every function may be called from any thread; the hook is read atomically.
#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/posix/fault_hook.h"
#include "platform/posix/file_descriptor.h"

struct pollfd;

namespace posix {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t count);
// pread: at `offset`, the file position left alone. The hook sees it as a Read.
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t Write(int fd, const void* buffer, std::size_t count);
int Poll(pollfd* fds, unsigned count, int timeoutMs);
int Ioctl(int fd, unsigned long request, void* argument);
int Flock(int fd, int operation);
// fcntl with an int argument (F_GETFL, F_SETFL, F_GETFD, F_SETFD...).
int Fcntl(int fd, int command, int argument);
int Stat(const char* path, struct stat* info);
int Lstat(const char* path, struct stat* info);
int Fstat(int fd, struct stat* info);
int FstatAt(int dirFd, const char* name, struct stat* info, int flags);
int Fsync(int fd);
int Fdatasync(int fd);
int Ftruncate(int fd, off_t size);
int Mkdir(const char* path, mode_t mode);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
// faccessat with AT_EACCESS: the effective ids and capabilities decide, as for a real open.
int Access(const char* path, int mode);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int UnlinkAt(int dirFd, const char* name, int flags);
// mkstemp with O_CLOEXEC: replaces the trailing XXXXXX of pathTemplate.
int Mkstemp(char* pathTemplate);
ssize_t Readlink(const char* path, char* buffer, std::size_t size);
int Eventfd(unsigned initial, int flags);

// An open folder listing, closed when dropped. Move-only.
class Directory {
public:
    Directory() noexcept = default;
    Directory(Directory&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    explicit operator bool() const noexcept { return dir_ != nullptr; }
    // The descriptor of the folder itself, for the *At calls on its entries.
    int fd() const noexcept;
    // The next entry's name ("." and ".." included), or null at the end.
    const char* Next() noexcept;

private:
    friend Directory OpenDir(const char* path);
    explicit Directory(DIR* dir) noexcept : dir_(dir) {}
    DIR* dir_ = nullptr;
};

// A listing of the folder at path (opened through Open, so a hook sees it); empty (false) on
// failure, with the cause in errno.
Directory OpenDir(const char* path);

}  // namespace posix
