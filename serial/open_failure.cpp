/*
 * Words the message for a failed open and finds where a port name leads. OpenFailureText picks the
 * cause by status and goes to PortNotOpened for the system error, which in turn uses NotAPort and
 * the PortTarget when the path is no serial port. The caller supplies that target, so wording a
 * message queries nothing itself.
 */
#include "serial/open_failure.h"

#include "platform/win32/comm.h"
#include "serial/serial_event.h"

namespace {

std::string NotAPort(const std::string& port, const PortTarget& target)
{
    std::string where;
    // Names the most that is known: the port name alone without a path, the path alone when the
    // device is missing or the same, and otherwise both, as in "ports/COM1 leads to /dev/null".
    if (target.path.empty()) where = port + " is not a serial port";
    else if (target.device.empty() || target.device == target.path) where = target.path + " is not a serial port";
    else where = target.path + " leads to " + target.device + ", which is not a serial port";
    return where + ". Link ports/" + port + " to the meter's device (ln -sf /dev/ttyUSB0 ports/" + port + ").";
}

std::string PortNotOpened(const std::string& port, DWORD error, const PortTarget& target)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return "permission denied. Add your user to the dialout group (sudo adduser $USER dialout), log in again "
               "and connect.";
    case ERROR_SHARING_VIOLATION:
        return "the port is in use by another program. Close that program and connect again.";
    case ERROR_NOT_SUPPORTED:
        return NotAPort(port, target);
    case ERROR_BUSY:
        return "the previous connection has not ended yet. Wait a moment and connect again.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "the system could not start the connection's thread (out of memory or threads). Close other "
               "programs and connect again.";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "too many files are open. Close other programs and connect again.";
    default:
        return "no such device. Plug in the meter or link ports/" + port + " to it (ln -s /dev/ttyUSB0 ports/" + port +
               ").";
    }
}

}  // namespace

std::string OpenFailureText(const std::string& port, int baud, int status, DWORD error, const PortTarget& target,
                            ChoiceMadeIn choices)
{
    const bool panel = choices == ChoiceMadeIn::ConfigPanel;
    // Returns early because the common ending "Cannot open PORT" would have no port to name.
    if (status == no_port_name)
        return panel ? "No serial port is chosen. Choose COM1 to COM4 in the Config Panel and connect again."
                     : "No serial port is chosen. Give --port COM1 to COM4 or a device path.";
    std::string cause;
    switch (status) {
    case port_not_opened:
        cause = PortNotOpened(port, error, target);
        break;
    case mask_rejected:
        cause = "the port's driver refused the event mask. Unplug the meter's adapter, plug it in again and "
                "connect, or link ports/" + port + " to another device.";
        break;
    case timeouts_rejected:
        cause = "the port's driver refused the read time-outs. Unplug the meter's adapter, plug it in again and "
                "connect, or link ports/" + port + " to another device.";
        break;
    case events_missing:
        cause = "the system could not make the events the connection waits on (out of memory or handles). Close "
                "other programs and connect again.";
        break;
    default:
        cause = "the port refused the line settings (" + std::to_string(baud) +
                " baud, 8 data bits, no parity). Choose another speed " +
                (panel ? "in the Config Panel." : "with --speed.");
        break;
    }
    return "Cannot open " + port + ": " + cause;
}

// Narrower than the "no such device" text, which PortNotOpened also gives for other error codes it
// does not list.
bool PortIsAbsent(int status, DWORD error)
{
    return status == port_not_opened && error == ERROR_FILE_NOT_FOUND;
}

PortTarget FindPortTarget(const std::string& port)
{
    char buffer[4096];
    const DWORD stored = QueryDosDeviceA(port.c_str(), buffer, sizeof buffer);
    PortTarget target;
    if (stored == 0) return target;
    target.path = buffer;
    // The buffer holds strings one after another, each ended by a zero, and `stored` counts the
    // characters written. With "ports/COM1" first, its 10 characters and their zero put the device
    // at index 11; an index past `stored` or an empty second string leaves the device empty.
    const std::size_t next = target.path.size() + 1;
    if (next < stored && buffer[next] != '\0') target.device = buffer + next;
    return target;
}
