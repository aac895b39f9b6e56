#pragma once
// Whether a path leads to a terminal device (a serial line or a pseudo-terminal), found out
// without opening it: opening a device can have effects of its own (a watchdog starts counting,
// a meter behind a USB adapter resets). Used by the port layer before it opens a port and by
// kestrov-ports before it links one; the program itself opens ports by name (comm.h).
//
// Thread safety: may be called from any thread.
#include <string>

struct TerminalCheck {
    enum Kind {
        Terminal,     // a character device of the tty class, or a pseudo-terminal
        Missing,      // nothing there (or a link to nothing); error holds the errno
        NotTerminal,  // something else; what says what: "a regular file", "a folder", "a socket",
                      // "a character device of the mem class"...
    } kind = Missing;
    int error = 0;
    std::string what;
};

// Follows links. Devices are classed by sysfs (/sys/dev/char/MAJ:MIN/subsystem is the tty class)
// or by the pseudo-terminal majors 136-143; where sysfs is not mounted a character device counts
// as a terminal, since nothing tells otherwise.
TerminalCheck CheckTerminalDevice(const std::string& path);
