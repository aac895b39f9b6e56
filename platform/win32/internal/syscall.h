#pragma once
// Internal to the layer: the platform's one system-call seam (platform/posix/internal/syscall.h) under the
// names this layer uses, and the Windows error that stands for an errno value.
#include "platform/posix/internal/syscall.h"
#include "platform/win32/handles.h"

namespace win32::sys {

using posix::Call;
using posix::Close;
using posix::Eventfd;
using posix::Fdatasync;
using posix::FileDescriptor;
using posix::Flock;
using posix::Fstat;
using posix::Ftruncate;
using posix::Hook;
using posix::Ioctl;
using posix::Lstat;
using posix::Mkdir;
using posix::Open;
using posix::Poll;
using posix::Pread;
using posix::Read;
using posix::SetHook;
using posix::Stat;
using posix::Write;

// The Windows error that stands for an errno value, where no call-specific meaning applies.
DWORD ErrorFromErrno(int error);

}  // namespace win32::sys
