#include "record/timed_reading.h"

TimedReading StampReading(std::string voltage, std::string current)
{
    return TimedReading{std::move(voltage), std::move(current), std::chrono::steady_clock::now(),
                        std::chrono::system_clock::now()};
}
