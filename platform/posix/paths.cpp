/*
 * Asks the system about a path, one call per question, and keeps nothing between calls. Stat
 * follows a link and Lstat does not, which is why PathExists finds a dangling link that KindOf
 * reports as Missing.
 */
#include "platform/posix/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/posix/internal/syscall.h"

namespace posix {

bool PathExists(const std::string& path)
{
    struct stat info {};
    return Lstat(path.c_str(), &info) == 0;
}

PathKind KindOf(const std::string& path)
{
    struct stat info {};
    if (Stat(path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

std::string ResolvedPath(const std::string& path)
{
    std::string resolved;
    return Resolve(path, resolved) ? resolved : path;
}

bool Resolve(const std::string& path, std::string& resolved)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
}

std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t length = Readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the string takes its length from the result; -1 for a
    // failure gives an empty one.
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

int RemoveFile(const std::string& path)
{
    return Unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace posix
