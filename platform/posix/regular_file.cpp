/*
 * Opens and reads files in two ways that do not hang on a FIFO. OpenRegularFile checks the kind of
 * file before and after the open, and ReadStart can then take the beginning from that descriptor.
 * OpenToRead leaves the check to its caller, who can use IdentifyOpen for it, clear O_NONBLOCK
 * with MakeBlocking and read by offset with ReadAt.
 */
#include "platform/posix/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/internal/syscall.h"

namespace posix {
namespace {

const char* KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

// The first look spares a device the side effects of an open; O_NONBLOCK and the second look on
// the descriptor refuse a FIFO swapped in between without waiting for a writer.
FileDescriptor OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& why)
{
    struct stat info {};
    if (Stat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        why = std::string("it is ") + KindOfFile(info.st_mode) + ", not a regular file";
        return {};
    }
    FileDescriptor fd(Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        why = std::strerror(errno);
        return {};
    }
    if (Fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = std::string("it is ") + KindOfFile(info.st_mode) + ", not a regular file";
        return {};
    }
    // The size comes from the look at the descriptor, so it belongs to the file that was opened
    // even if the name changed hands after the first look.
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::optional<std::string> ReadStart(int fd, std::size_t limit, std::string& why)
{
    std::string text(limit, '\0');
    std::size_t got = 0;
    // One read may bring less than asked for, so the loop continues at got until the limit or the
    // end of the file. With a limit of 10 and reads of 6, 3 and 0 bytes, got ends at 9 and the
    // text is cut to 9.
    while (got < limit) {
        const ssize_t n = Read(fd, text.data() + got, limit - got);
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

namespace {

void Fill(const struct stat& info, FileIdentity& identity)
{
    identity.regular = S_ISREG(info.st_mode);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace

int IdentifyOpen(int fd, FileIdentity& identity)
{
    struct stat info {};
    // On failure identity keeps what it held before.
    if (Fstat(fd, &info) != 0) return errno;
    Fill(info, identity);
    return 0;
}

int IdentifyPath(const std::string& path, FileIdentity& identity)
{
    struct stat info {};
    if (Stat(path.c_str(), &info) != 0) return errno;
    Fill(info, identity);
    return 0;
}

FileDescriptor OpenToRead(const std::string& path)
{
    return FileDescriptor(Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

int MakeBlocking(int fd)
{
    // The flags are read first so that clearing O_NONBLOCK leaves the others, such as O_APPEND, as
    // they were.
    const int flags = Fcntl(fd, F_GETFL, 0);
    if (flags < 0 || Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
}

long long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    return Pread(fd, buffer, count, static_cast<off_t>(offset));
}

}  // namespace posix
