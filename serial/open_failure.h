#pragma once
// The words of a failed connect: what went wrong with opening the port, and what the user can do.
#include <string>

#include "platform/win32/handles.h"

// Where a port name leads: the path it opens ("ports/COM1" or "/dev/ttyS0") and the device
// behind it, links resolved (empty when missing).
struct PortTarget {
    std::string path;
    std::string device;
};

// Where the user chooses the port and the speed, which the remedies name: the window's Config
// Panel, or kestrov-log's command line.
enum class ChoiceMadeIn { ConfigPanel, CommandLine };

// The message for an open_port status other than open_ok, with the cause open_error gave.
std::string OpenFailureText(const std::string& port, int baud, int status, DWORD error, const PortTarget& target,
                            ChoiceMadeIn choices);

// True when open_port failed because the port is not there (nothing plugged in, a link that leads
// nowhere), the one failure that waiting can mend.
bool PortIsAbsent(int status, DWORD error);

// Where the port name leads, as the port layer sees it now.
PortTarget FindPortTarget(const std::string& port);
