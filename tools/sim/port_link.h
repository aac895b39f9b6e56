#pragma once
// The simulator's end of the line: a pseudo-terminal whose other side is linked as a port name
// (ports/COM1), so that a program opens it exactly like a real serial device.
#include <string>

class PortLink {
public:
    // Makes the pseudo-terminal and the link dir/name (dir is made if missing). A link that
    // already leads to a pseudo-terminal (left by another simulator) is replaced; anything else
    // there is kept and the simulator refuses to start. Throws std::runtime_error with the reason.
    PortLink(const std::string& dir, const std::string& name);
    // Removes the link, if it is still ours, and closes the pseudo-terminal.
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    int Master() const { return master_; }
    const std::string& DevicePath() const { return device_; }
    const std::string& LinkPath() const { return link_; }

    // Bytes written but not yet taken by a reader.
    int Unread() const;
    // True while a serial program holds the port (it opens it exclusively).
    bool ReaderHolds() const;
    // Drops what nobody took, as a line with no listener loses it.
    void DropUnread() const;
    // Reads and discards anything the other side sent to the meter.
    void DiscardInput() const;
    void RemoveLink();

private:
    int master_ = -1;
    // The simulator keeps the other side open itself, so the line stays up while no program has
    // the port open, and a program that closes it does not hang the line up.
    int keeper_ = -1;
    std::string device_;
    std::string link_;
};
