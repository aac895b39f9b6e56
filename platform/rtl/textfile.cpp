#include "platform/rtl/textfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/regular_file.h"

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

bool WriteAll(int fd, const std::string& data)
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

}  // namespace

TextLines ReadTextLines(const std::string& name, std::size_t maxLines, std::size_t maxLineLength,
                        std::size_t maxBytes)
{
    posix::FileDescriptor fd = OpenRegularFile(name);
    TextLines lines;
    std::string line;
    bool damaged = false;
    bool ended = false;
    std::size_t taken = 0;
    char buffer[16384];
    while (lines.size() < maxLines && taken < maxBytes) {
        const ssize_t n = posix::Read(fd.get(), buffer, std::min(sizeof buffer, maxBytes - taken));
        if (n < 0) throw EFOpenError(FormatMessage(SFOpenError, name));
        if (n == 0) {
            ended = true;
            break;
        }
        taken += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n && lines.size() < maxLines; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (damaged || line.size() > maxLineLength) lines.emplace_back(std::nullopt);
                else lines.emplace_back(std::move(line));
                line.clear();
                damaged = false;
            } else if (!damaged) {
                line += c;
                // One more than the limit may still be the CR of a CR LF.
                if (line.size() > maxLineLength + 1) {
                    damaged = true;
                    std::string().swap(line);
                }
            }
        }
    }
    if (lines.size() < maxLines && (damaged || !line.empty())) {
        // A last line without a line end is whole when the file ended there, cut when the limit did.
        if (ended && !damaged && line.size() <= maxLineLength) lines.emplace_back(std::move(line));
        else lines.emplace_back(std::nullopt);
    }
    return lines;
}

void WriteTextLines(const std::string& name, const std::vector<std::string>& lines)
{
    const auto failed = [&name] { return EFCreateError(FormatMessage(SFCreateError, name)); };
    const std::string target = FinalTarget(ResolvePath(name));
    if (target.empty()) throw failed();
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += "\r\n";
    }

    struct stat old {};
    const bool replacing = posix::Lstat(target.c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) throw failed();
    if (replacing && (!S_ISREG(old.st_mode) || !MayWrite(target, old))) throw failed();

    const std::string folder = FolderOf(target);
    std::string temporary = folder + "/" + TemporaryPrefix(BaseOf(target)) + std::string(kTemporaryLetters, 'X');
    posix::FileDescriptor fd(posix::Mkstemp(temporary.data()));
    if (!fd) throw failed();
    Temporary made(temporary);
    if (!WriteAll(fd.get(), data)) throw failed();
    if (replacing) {
        struct stat now {};
        if (posix::Fstat(fd.get(), &now) != 0) throw failed();
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            posix::Fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: the new file is then ours, as the folder allows.
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (posix::Fchmod(fd.get(), replacing ? old.st_mode & 07777 : 0644) != 0) throw failed();
    if (posix::Fsync(fd.get()) != 0 || fd.close() != 0) throw failed();
    if (posix::Rename(temporary.c_str(), target.c_str()) != 0) throw failed();
    made.Placed();
    // The rename itself lasts only once the folder is on disk. Some file systems cannot sync a
    // folder (EINVAL); there the rename is as safe as they make it.
    posix::FileDescriptor dir(posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || (posix::Fsync(dir.get()) != 0 && errno != EINVAL)) throw failed();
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
