#pragma once
// The one-line progress report kestrov-log keeps on a terminal's standard error.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct LogStatus {
    std::chrono::steady_clock::duration elapsed{};
    std::uint64_t readings = 0;
    std::string voltage;   // the latest reading's texts as the meter sent them; empty before one
    std::string current;
    std::optional<double> watts;  // the latest reading's power; none when a text is not a number
    double ampereHours = 0;
    double wattHours = 0;
    std::string waitingFor;  // the port's name while it is away, else empty
};

// "00:01:05  260 readings  12.34 V  1.234 A  15.23 W  0.0223 Ah  0.275 Wh", with
// "  waiting for COM1" appended while the port is away. Plain text: no line end or terminal codes.
std::string StatusText(const LogStatus& status);
