#include "platform/win32/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "platform/win32/internal/syscall.h"

namespace {

// The access mode of an open descriptor, or -1 when it is closed.
int AccessMode(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : flags & O_ACCMODE;
}

}  // namespace

StandardStreams OpenStandardStreams()
{
    StandardStreams found;
    const int output = AccessMode(STDOUT_FILENO);
    found.outputWritable = output == O_WRONLY || output == O_RDWR;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (AccessMode(fd) >= 0) continue;
        // The lowest free number is the one closed, as every lower one is open by now.
        const int opened = win32::sys::Open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            win32::sys::Close(opened);
        }
    }
    return found;
}
