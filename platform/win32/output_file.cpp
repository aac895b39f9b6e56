/*
 * Wraps one descriptor, either a newly created file that the object owns and closes, or standard
 * output, which it only borrows. CreateNew and UseStandardOutput first let go of what was held,
 * and the write calls then answer EBADF while nothing is open. Errors come back as errno values, 0
 * for success, and ErrorText turns them into words.
 */
#include "platform/win32/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/internal/syscall.h"

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_), owned_(other.owned_)
{
    // Emptied so that the source's destructor does not close the descriptor that now belongs here.
    other.fd_ = -1;
    other.owned_ = false;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        owned_ = other.owned_;
        other.fd_ = -1;
        other.owned_ = false;
    }
    return *this;
}

OutputFile::~OutputFile() { Close(); }

int OutputFile::CreateNew(const std::string& path)
{
    Close();
    int fd;
    do {
        // O_EXCL makes an existing path, even a dangling symbolic link, fail with EEXIST instead
        // of being overwritten.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    fd_ = fd;
    owned_ = true;
    return 0;
}

void OutputFile::UseStandardOutput()
{
    Close();
    fd_ = STDOUT_FILENO;
    owned_ = false;
}

int OutputFile::Write(std::string_view data, std::size_t& written)
{
    written = 0;
    if (fd_ < 0) return EBADF;
    while (written < data.size()) {
        const ssize_t n = win32::sys::Write(fd_, data.data() + written, data.size() - written);
        if (n < 0) return errno;
        // No progress without an error would otherwise repeat this loop forever; `written` still
        // tells how much went out.
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int OutputFile::Truncate(std::uint64_t size)
{
    if (fd_ < 0) return EBADF;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool OutputFile::Removed() const
{
    struct stat info {};
    if (!owned_ || fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
    // A link count of 0 means the last name was deleted while the descriptor stayed open; a failed
    // fstat counts as not removed.
    return info.st_nlink == 0;
}

int OutputFile::Sync()
{
    if (fd_ < 0) return EBADF;
    if (::fdatasync(fd_) == 0) return 0;
    // Pipes and terminals have nothing to hand to a disk.
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

void OutputFile::Close()
{
    if (fd_ >= 0 && owned_) win32::sys::Close(fd_);
    fd_ = -1;
    owned_ = false;
}

int MakeFolders(const std::string& path)
{
    if (path.empty()) return ENOENT;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Each parent in turn, from the top; one that exists already is fine.
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // For "a//b/" the parts are "a", "a/", "a//b" and "a//b/"; those ending in a slash are
        // skipped, as the part before already made that folder.
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) break;
    }
    if (::stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r: the text may or may not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}
