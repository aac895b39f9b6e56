#pragma once
// The machine's name, as the live feed names a meter by default ("bench1-COM1"). Any thread.
#include <string>

namespace posix {

// gethostname's answer, or "localhost" when the machine has no name.
std::string HostName();

}  // namespace posix
