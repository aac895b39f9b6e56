#pragma once
// One complete reading as it left the parser: the voltage and current texts the meter sent
// (either "," or "." as the decimal mark) and when the current's unit letter arrived.
#include <chrono>
#include <string>

struct TimedReading {
    std::string voltage;  // e.g. "12,34"
    std::string current;  // e.g. "1.234"
    std::chrono::steady_clock::time_point received;  // for elapsed times and integration
    std::chrono::system_clock::time_point wall;      // for the time column only
    // The first reading after a lost line: nothing is integrated from the reading before it.
    bool afterGap = false;
};

// Stamps a reading with both clocks now.
TimedReading StampReading(std::string voltage, std::string current);
