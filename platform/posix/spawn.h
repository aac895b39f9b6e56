#pragma once
// Running another program without a shell and without waiting for it: the alarms' program action.
// Nothing of a rule, a value or a setting is ever read by a shell: the program gets a fixed
// argument list and the values in its environment.
//
// Thread safety: any thread; a child is collected by the thread that asks about it.
#include <string>
#include <utility>
#include <vector>

namespace posix {

// The program's path: `name` itself when it holds a '/', otherwise the first executable regular
// file of that name in a folder of PATH. Empty when there is none (or `name` is not executable).
std::string FindProgram(const std::string& name);

// Starts the program at `path` with only its own path as argument and the process's environment
// with `variables` (name, value) set. Its standard input is /dev/null, its standard output goes to
// our standard error (our standard output may be a recording), and it starts with no signal
// blocked or ignored. 0 with `pid` set, or the errno value (ENOENT, EACCES...).
int StartProgram(const std::string& path, const std::vector<std::pair<std::string, std::string>>& variables,
                 int& pid);

// True once the child `pid` has ended; collects it then. Never waits.
bool ProgramEnded(int pid);

}  // namespace posix
