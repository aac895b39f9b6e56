#pragma once
// An owned file descriptor, without the system headers, so that a layer's public header may hand
// one out. Part of the system-call seam (syscall.h).

namespace posix {

// close(2), never retried: on Linux the descriptor is gone even when close reports EINTR.
int Close(int fd);

// An owned file descriptor, closed when dropped. Move-only.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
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
    // Closes now and gives close's result: a late write error of some file systems shows here.
    int close() noexcept
    {
        const int result = fd_ >= 0 ? Close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_ = -1;
};

}  // namespace posix
