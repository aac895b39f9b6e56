#pragma once
// Whether this user may read and write a device, and if not, how to get there.
#include <string>

struct AccessReport {
    bool ok = true;
    std::string problem;  // what stands in the way, naming the device
    std::string fix;      // one line on how to fix it; empty when there is nothing to suggest
};

// Checks with the effective user and groups of this process, without opening the device (opening
// a serial line may reset the meter behind it).
AccessReport CheckAccess(const std::string& device);
