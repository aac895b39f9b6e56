#pragma once
// Whether a descriptor is a terminal (a status line redrawn in place belongs on one only). Any
// thread.

namespace posix {

bool IsTerminal(int fd);

}  // namespace posix
