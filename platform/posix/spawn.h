#pragma once
// Running another program without a shell and without waiting for it: the alarms' program action.
// Nothing of a rule, a value or a setting is ever read by a shell: the program gets a fixed
// argument list and the values in its environment.
//
// Thread safety: any thread; a child is collected by the thread that asks about it.
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/file_descriptor.h"

namespace posix {

// The program's path: `name` itself when it holds a '/', otherwise the first executable regular
// file of that name in a folder of PATH. Empty when there is none (or `name` is not executable).
std::string FindProgram(const std::string& name);

// Starts the program at `path` with only its own path as argument and the process's environment
// with `variables` (name, value) set. Its standard input is /dev/null; its standard output and
// error go to `output` (appended to, as OpenProgramOutput opens it), or to /dev/null when it is
// -1: never to ours, which may be a recording or a pipe that nobody reads. It gets no other
// descriptor of ours, starts with no signal blocked or ignored, and leads a process group of its
// own, so that EndProgram reaches what it starts in turn. 0 with `pid` set, or the errno value
// (ENOENT, EACCES...).
int StartProgram(const std::string& path, const std::vector<std::pair<std::string, std::string>>& variables,
                 int output, int& pid);

// True once the child `pid` has ended; collects it then. Never waits.
bool ProgramEnded(int pid);

// Sends `signal` to the process group of the child `pid`, which must not have been collected yet.
void EndProgram(int pid, int signal);

// For a child between fork and exec (async-signal-safe, allocates nothing): closes every
// descriptor from 3 up that is not close-on-exec, so that the program it becomes inherits none of
// ours that a library left open without the flag (libmosquitto's broker socket and socket pair).
// Descriptors marked close-on-exec stay, for the starter's own use up to the exec.
void CloseInheritableDescriptors();

// What OpenProgramOutput gives for a name that is not a regular file (a folder, a FIFO, a device).
inline constexpr int NotAFile = -1;

// Opens the file at `path` for programs' output: appended to, made when missing (0666 less the
// umask), close-on-exec. A name that is not a regular file is refused, and a device is not even
// opened. 0 with `file` set, NotAFile or the errno value.
int OpenProgramOutput(const std::string& path, FileDescriptor& file);

}  // namespace posix
