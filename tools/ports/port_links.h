#pragma once
// The run folder's port links: ports/COMn names the device the program opens as COMn; without a
// link COMn is the built-in /dev/ttyS<n-1>.
#include <string>

// "COM1".."COM4" in any letter case, as the program's configuration offers them, written "COMn";
// empty for anything else.
std::string PortName(const std::string& text);

// The per-user run folder the launcher uses: $XDG_DATA_HOME/kestrov, or ~/.local/share/kestrov
// when XDG_DATA_HOME is unset or not absolute.
std::string DefaultRunFolder();

struct PortLinkState {
    enum Kind { NotLinked, Linked, NotALink } kind = NotLinked;
    std::string target;  // the link as written, or the built-in device when not linked
    std::string device;  // the device it leads to, links resolved; empty when it is missing
};

PortLinkState ReadPortLink(const std::string& runFolder, const std::string& port);

// Points ports/<port> at device (made absolute, otherwise kept as given so that a by-id name stays
// stable), replacing an earlier link in one step. Refuses a device that is missing or not a
// terminal device (looked at without opening it), and anything at ports/<port> that is not a
// link. Throws std::runtime_error.
void LinkPort(const std::string& runFolder, const std::string& port, const std::string& device);

// Removes the link ports/<port>; false when there was none. Refuses anything that is not a link.
bool UnlinkPort(const std::string& runFolder, const std::string& port);

std::string BuiltInDevice(const std::string& port);
