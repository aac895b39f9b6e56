#pragma once
// Fault injection for the system-call seam (internal/syscall.h): a test installs a hook that
// fails chosen calls, the way a full disk, a pulled device or a signal would.
//
// Thread safety: the hook may be set from any thread; it is called on the thread making the call.

namespace posix {

enum class Call {
    Open, Read, Write, Poll, Ioctl, Flock, Stat, Fsync, Fchmod, Fchown, Access,
    Rename, Unlink, Mkstemp, Readlink, Eventfd, Close, Fdatasync, Ftruncate, Mkdir, Fcntl,
};

// Called before each attempt of a call; a non-zero result makes that attempt fail with that errno
// (EINTR included, which is then retried like a real one; close is never retried but is closed
// all the same). fd is the descriptor the call works on (-1 for calls on a path); request is the
// ioctl request, or the byte count of a read or write. Null removes the hook.
using Hook = int (*)(Call call, int fd, unsigned long request);
void SetHook(Hook hook);

}  // namespace posix
