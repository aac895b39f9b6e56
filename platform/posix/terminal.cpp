/*
 * Counts only isatty's answer of 1 as a terminal, so a bad descriptor gives false.
 */
#include "platform/posix/terminal.h"

#include <unistd.h>

namespace posix {

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

}  // namespace posix
