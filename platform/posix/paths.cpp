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
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int RemoveFile(const std::string& path)
{
    return Unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace posix
