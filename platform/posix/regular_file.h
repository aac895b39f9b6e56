#pragma once
// Reading files that a user named without ever waiting on a FIFO: a small one read whole (a TLS
// certificate, a password file), where only a regular file is opened, and a recording read by
// blocks at any offset while it may still grow, with what tells one file from another. Through the
// system-call seam, so a test's fault hook reaches each call. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/file_descriptor.h"

namespace posix {

// `path` open for reading when it is a regular file, with its size in `size`; an invalid
// descriptor with `why` set when not ("it is a FIFO (named pipe), not a regular file", or the
// system's words for the failure).
FileDescriptor OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& why);

// The first `limit` bytes of the file open at `fd` (fewer when it is shorter); nothing, with the
// system's words in `why`, when a read fails.
std::optional<std::string> ReadStart(int fd, std::size_t limit, std::string& why);

// What a file is, as stat(2) tells it.
struct FileIdentity {
    bool regular = false;  // a regular file (not a folder, FIFO, device or socket)
    std::uint64_t size = 0;
    std::uint64_t device = 0;  // device and inode: the same pair is the same file
    std::uint64_t inode = 0;
};

// The file open at `fd`. 0, or the errno value.
int IdentifyOpen(int fd, FileIdentity& identity);
// The file at `path`, links followed. 0, or the errno value (ENOENT: nothing there).
int IdentifyPath(const std::string& path, FileIdentity& identity);

// `path` open for reading, whatever it is, without waiting: the open of a FIFO with no writer
// returns at once (O_NONBLOCK), and a terminal never becomes the controlling one. The caller
// looks at what it got (IdentifyOpen) before reading. An invalid descriptor with the cause in
// errno on failure.
FileDescriptor OpenToRead(const std::string& path);

// Reads on `fd` wait again as on any file (O_NONBLOCK cleared). 0, or the errno value.
int MakeBlocking(int fd);

// Up to `count` bytes at `offset` of the file open at `fd`, its position left alone (pread(2)):
// the number read, 0 at the end, or -1 with the cause in errno.
long long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);

}  // namespace posix
