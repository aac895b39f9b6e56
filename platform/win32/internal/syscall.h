#pragma once
// Internal to the layer: the one seam for system calls. Every open, read, write, poll, ioctl and
// flock goes through here; EINTR is retried in this one place (close never is). Tests may install
// a hook that fails chosen calls, to reach the error paths of real devices.
#include <cstddef>
#include <sys/types.h>

#include "platform/win32/handles.h"

struct pollfd;

namespace win32::sys {

enum class Call { Open, Read, Write, Poll, Ioctl, Flock };

// Called before each attempt of a call; a non-zero result makes that attempt fail with that errno
// (EINTR included, which is then retried like a real one). Null removes the hook.
using Hook = int (*)(Call call, int fd, unsigned long request);
void SetHook(Hook hook);

int Open(const char* path, int flags);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t Write(int fd, const void* buffer, std::size_t count);
int Poll(pollfd* fds, unsigned count, int timeoutMs);
int Ioctl(int fd, unsigned long request, void* argument);
int Flock(int fd, int operation);
void Close(int fd);

// The Windows error that stands for an errno value, where no call-specific meaning applies.
DWORD ErrorFromErrno(int error);

// An owned file descriptor, closed when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) Close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace win32::sys
