#include "platform/rtl/save_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"
#include "platform/rtl/paths.h"

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporaries of a save of base are ".<base>." and six of mkstemp's letters and digits.
constexpr std::size_t kTemporaryLetters = 6;

std::string TemporaryPrefix(const std::string& base) { return "." + base + "."; }

bool IsTemporaryName(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + kTemporaryLetters || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Where a write through path lands: links followed to their end (a missing end is where the file
// will be made). Empty when the links loop or cannot be read.
std::string FinalTarget(std::string path)
{
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (posix::Lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char buffer[PATH_MAX];
        const ssize_t n = posix::Readlink(path.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return {};
        const std::string link(buffer, static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return {};
}

// Whether a direct write could open the existing file: a file with no write permission at all
// is read-only even for root, who would otherwise pass every test of the mode.
bool MayWrite(const std::string& path, const struct stat& info)
{
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && posix::Access(path.c_str(), W_OK) == 0;
}

bool WriteAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = posix::Write(fd, data.data() + done, data.size() - done);
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file's name, removed when dropped unless the file was renamed into place.
class Temporary {
public:
    explicit Temporary(std::string path) : path_(std::move(path)) {}
    ~Temporary()
    {
        if (!path_.empty()) posix::Unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    void Placed() noexcept { path_.clear(); }

private:
    std::string path_;
};

// The system's words for the errno value of the call that just failed.
std::string Cause()
{
    const int error = errno;
    char buffer[256];
    // The GNU strerror_r: the text may or may not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// What stands in the way of a save: anything but a regular file.
std::string NotRegular(const struct stat& info, bool throughLink)
{
    const char* what = S_ISDIR(info.st_mode)    ? "a folder"
                       : S_ISFIFO(info.st_mode) ? "a FIFO"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                          : "not a file";
    return std::string(throughLink ? "it leads to " : "it is ") + what + ", not a regular file";
}

}  // namespace

std::string SaveFile(const std::string& path, std::string_view data)
{
    const std::string target = FinalTarget(path);
    if (target.empty()) return "its links loop or cannot be read";

    struct stat old {};
    const bool replacing = posix::Lstat(target.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) return Cause();
    if (replacing && !S_ISREG(old.st_mode)) return NotRegular(old, target != path);
    if (replacing && !MayWrite(target, old)) return "it is read-only";

    const std::string folder = FolderOf(target);
    std::string temporary = folder + "/" + TemporaryPrefix(BaseOf(target)) + std::string(kTemporaryLetters, 'X');
    posix::FileDescriptor fd(posix::Mkstemp(temporary.data()));
    if (!fd) return Cause();
    Temporary made(temporary);
    if (!WriteAll(fd.get(), data)) return Cause();
    if (replacing) {
        struct stat now {};
        if (posix::Fstat(fd.get(), &now) != 0) return Cause();
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            posix::Fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: the new file is then ours, as the folder allows.
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (posix::Fchmod(fd.get(), replacing ? old.st_mode & 07777 : 0644) != 0) return Cause();
    if (posix::Fsync(fd.get()) != 0 || fd.close() != 0) return Cause();
    if (posix::Rename(temporary.c_str(), target.c_str()) != 0) return Cause();
    made.Placed();
    // The rename itself lasts only once the folder is on disk. Some file systems cannot sync a
    // folder (EINVAL); there the rename is as safe as they make it.
    posix::FileDescriptor dir(posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || (posix::Fsync(dir.get()) != 0 && errno != EINVAL)) return Cause();
    return {};
}

void RemoveStaleTemporaries(const std::string& name, std::chrono::seconds age)
{
    const std::string path = ResolvePath(name);
    const std::string prefix = TemporaryPrefix(BaseOf(path));
    posix::Directory folder = posix::OpenDir(FolderOf(path).c_str());
    const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
    while (const char* entry = folder.Next()) {
        if (!IsTemporaryName(entry, prefix)) continue;
        struct stat info {};
        if (posix::FstatAt(folder.fd(), entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_mtime >= before)
            continue;
        posix::UnlinkAt(folder.fd(), entry, 0);
    }
}
