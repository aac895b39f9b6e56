#include "platform/rtl/regular_file.h"

#include "platform/posix/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"

// posix::OpenRegularFile does the opening (a first look, an open that cannot block, a second look
// on the descriptor); this layer adds the Windows-style name and the exception its callers expect.
posix::FileDescriptor OpenRegularFile(const std::string& name)
{
    std::uint64_t size = 0;
    std::string why;
    posix::FileDescriptor fd = posix::OpenRegularFile(ResolvePath(name), size, why);
    if (!fd) throw EFOpenError(FormatMessage(SFOpenError, name));
    return fd;
}
