#pragma once
// The wall clock as the user's local time, for time stamps and file names. Any thread.
#include <chrono>

struct LocalTime {
    int year = 0;
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0 to 60 (a leap second)
    int millisecond = 0;
    int utcOffsetMinutes = 0;  // east of UTC positive, daylight saving included
};

// The local calendar time of a wall-clock instant, in the time zone the process runs in (TZ).
LocalTime ToLocalTime(std::chrono::system_clock::time_point when);
