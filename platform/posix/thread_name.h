#pragma once
// Names the calling thread as top -H, gdb and /proc/PID/task/TID/comm show it: the kernel keeps
// at most 15 characters, so a longer name is cut there.
namespace posix {

void NameThisThread(const char* name);

}  // namespace posix
