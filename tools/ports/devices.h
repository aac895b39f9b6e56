#pragma once
// The serial devices present: what libserialport finds, joined with the stable names that the
// by-id folder (/dev/serial/by-id) gives them.
#include <string>
#include <vector>

struct SerialDevice {
    std::string path;                  // the device node, links resolved (/dev/ttyUSB0)
    std::vector<std::string> byIdNames; // byIdDir/<name> entries leading to it, sorted
    std::string description;           // as the system describes it; empty when it does not
};

// Sorted by path. A by-id entry whose device is gone is left out. Throws std::runtime_error
// when libserialport cannot enumerate.
std::vector<SerialDevice> ListDevices(const std::string& byIdDir);

// The by-id entry leading to the same device as path, or empty.
std::string StableName(const std::vector<SerialDevice>& devices, const std::string& path);
