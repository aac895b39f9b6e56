/*
 * Splits an instant into whole seconds, which localtime_r turns into calendar fields, and the
 * milliseconds left over.
 */
#include "platform/rtl/local_time.h"

#include <ctime>

LocalTime ToLocalTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Whole seconds rounded down, so a time before 1970 keeps a millisecond part of 0 to 999.
    const auto seconds = floor<std::chrono::seconds>(when);
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm parts{};
    ::localtime_r(&t, &parts);
    LocalTime local;
    // tm counts years from 1900 and months from 0.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    // 1.25 s before 1970 rounds down to -2 s, which leaves 750 ms.
    local.millisecond = static_cast<int>(duration_cast<milliseconds>(when - seconds).count());
    // tm_gmtoff is in seconds: 19800 becomes 330 minutes.
    local.utcOffsetMinutes = static_cast<int>(parts.tm_gmtoff / 60);
    return local;
}
