#pragma once
// A pseudo-terminal playing a serial device for the serial tests: the test holds the master side
// and sends or receives bytes on it; the other side is linked as ports/COMn in the current folder,
// where the win32 layer finds it. The line starts raw, as a configured port is.
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

// The line settings as the device sees them, read back through the master.
struct LineSettings {
    unsigned inputSpeed = 0;
    unsigned outputSpeed = 0;
    int dataBits = 0;
    char parity = 'N';         // 'N', 'O' or 'E'
    bool parityChecked = false;
    int stopBits = 0;
    bool rtsCts = false;
    bool xonXoff = false;
    bool raw = false;          // no line editing, echo, signals or translation of bytes
    bool receiverOn = false;   // CREAD
    bool ignoresModem = false; // CLOCAL
    int minBytes = 0;          // VMIN
    int readTime = 0;          // VTIME

    bool operator==(const LineSettings&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LineSettings& s);

// What a port the program configured looks like to the device: the speed asked for, 8N1 without
// parity checks or flow control, raw, receiver on, modem lines ignored, reads of at least a byte.
LineSettings ConfiguredLineSettings(unsigned baud);

class PtyDevice {
public:
    // Makes the pseudo-terminal and the link ports/<portName> in the current folder.
    explicit PtyDevice(const std::string& portName = "COM1");
    // Hangs the line up (if not done) and removes the link.
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& Path() const { return path_; }
    int Master() const { return master_; }

    // Writes every byte, waiting while the line is full; fails the test after the limit.
    void Send(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads exactly count bytes that the port sent, or what came before the limit.
    std::string Receive(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Closes the master side: the port sees a hang-up.
    void HangUp();
    LineSettings Settings() const;

private:
    int master_ = -1;
    std::string path_;
    std::string link_;
};
