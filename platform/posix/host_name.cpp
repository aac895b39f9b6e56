/*
 * Asks the system for the host name, with a fixed fallback.
 */
#include "platform/posix/host_name.h"

#include <climits>
#include <unistd.h>

namespace posix {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The spared last byte stays zero, keeping the text terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace posix
