#include "platform/rtl/regular_file.h"

#include <fcntl.h>

#include "platform/posix/internal/syscall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"

posix::FileDescriptor OpenRegularFile(const std::string& name)
{
    const std::string path = ResolvePath(name);
    struct stat info {};
    // The first look spares a device the side effects of an open; the second closes the race.
    if (posix::Stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EFOpenError(FormatMessage(SFOpenError, name));
    // O_NONBLOCK: a FIFO swapped in after the first look must not block the open.
    posix::FileDescriptor fd(posix::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || posix::Fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EFOpenError(FormatMessage(SFOpenError, name));
    return fd;
}
