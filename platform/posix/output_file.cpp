#include "platform/posix/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/internal/syscall.h"

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::move(other.file_)), standardOutput_(other.standardOutput_)
{
    other.standardOutput_ = false;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        file_ = std::move(other.file_);
        standardOutput_ = other.standardOutput_;
        other.standardOutput_ = false;
    }
    return *this;
}

int OutputFile::Fd() const { return standardOutput_ ? STDOUT_FILENO : file_.get(); }

int OutputFile::CreateNew(const std::string& path)
{
    Close();
    posix::FileDescriptor file(
        posix::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) return errno;
    file_ = std::move(file);
    return 0;
}

void OutputFile::UseStandardOutput()
{
    Close();
    standardOutput_ = true;
}

int OutputFile::Write(std::string_view data, std::size_t& written)
{
    written = 0;
    if (!IsOpen()) return EBADF;
    while (written < data.size()) {
        const ssize_t n = posix::Write(Fd(), data.data() + written, data.size() - written);
        if (n < 0) return errno;
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int OutputFile::Truncate(std::uint64_t size)
{
    if (!IsOpen()) return EBADF;
    return posix::Ftruncate(Fd(), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool OutputFile::Removed() const
{
    struct stat info {};
    if (!file_ || posix::Fstat(file_.get(), &info) != 0) return false;
    return info.st_nlink == 0;
}

int OutputFile::Sync()
{
    if (!IsOpen()) return EBADF;
    if (posix::Fdatasync(Fd()) == 0) return 0;
    // Pipes and terminals have nothing to hand to a disk.
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

void OutputFile::Close()
{
    file_.reset();
    standardOutput_ = false;
}

namespace {

// What goes before lines appended to a file of `size` bytes whose last line has no line end
// (a row cut short by a full disk, or a file edited by hand): the end of that line, and a closing
// quote first when it stopped inside a quoted field, so that the next row stays a row of its own.
// Empty when the file ends with a line end. 0 or the errno value.
int TornLineEnd(int fd, off_t size, std::string& end)
{
    end.clear();
    if (size == 0) return 0;
    // The torn line, read back from the end up to the line end before it.
    std::string line;
    char buffer[4096];
    for (off_t at = size; at > 0;) {
        const std::size_t count = static_cast<std::size_t>(std::min<off_t>(at, sizeof buffer));
        at -= static_cast<off_t>(count);
        const ssize_t n = posix::Pread(fd, buffer, count, at);
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) != count) return EIO;
        const std::string_view block(buffer, count);
        if (line.empty() && at + static_cast<off_t>(count) == size && block.back() == '\n') return 0;
        const std::size_t lineEnd = block.rfind('\n');
        line.insert(0, block.substr(lineEnd == std::string_view::npos ? 0 : lineEnd + 1));
        if (lineEnd != std::string_view::npos) break;
    }
    if (std::count(line.begin(), line.end(), '"') % 2 != 0) end += '"';
    end += '\n';
    return 0;
}

}  // namespace

int AppendLines(const std::string& path, std::string_view header, std::string_view lines)
{
    struct stat info {};
    if (posix::Stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return NotARegularFile;
    // Not blocking: a FIFO put there since is refused below instead of waiting for a reader.
    // Read too: a last line left without its end is looked at.
    const int flags = O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    posix::FileDescriptor file(posix::Open(path.c_str(), O_RDWR | flags, 0666));
    // A file we may write but not read is appended to all the same, unmended.
    const bool readable = bool(file);
    if (!file && errno == EACCES) file = posix::FileDescriptor(posix::Open(path.c_str(), O_WRONLY | flags, 0666));
    if (!file) return errno;
    if (posix::Fstat(file.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return NotARegularFile;
    if (posix::Flock(file.get(), LOCK_EX) != 0) return errno;
    // The size under the lock: another program may have made the file and written its header.
    if (posix::Fstat(file.get(), &info) != 0) return errno;
    const off_t before = info.st_size;
    std::string text;
    if (readable) {
        if (const int error = TornLineEnd(file.get(), before, text); error != 0) return error;
    }
    if (before == 0) text.append(header);
    text.append(lines);
    // All of the lines or none: a write cut short (a full disk) leaves the file as it was.
    const auto undo = [&](int error) {
        posix::Ftruncate(file.get(), before);
        return error;
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = posix::Write(file.get(), text.data() + written, text.size() - written);
        if (n < 0) return undo(errno);
        if (n == 0) return undo(EIO);
        written += static_cast<std::size_t>(n);
    }
    if (posix::Fdatasync(file.get()) != 0) return undo(errno);
    return 0;  // the lock goes with the descriptor
}

int MakeFolders(const std::string& path)
{
    if (path.empty()) return ENOENT;
    struct stat info {};
    if (posix::Stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Each parent in turn, from the top; one that exists already is fine.
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && part.back() != '/' && posix::Mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) break;
    }
    if (posix::Stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r: the text may or may not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}
