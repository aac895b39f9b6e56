/*
 * Keeps a count, sums and extremes of the readings under one mutex, so a snapshot's count, spreads
 * and charge cover the same readings. Averages are not stored; Snapshot works them out from sum
 * and count.
 */
#include "record/statistics.h"

#include <cstdio>

void ReadingStatistics::Accumulator::Add(double value, bool first)
{
    // The first value replaces the initial zeros; otherwise readings of 12.0 and 12.6 would report
    // a minimum of 0.
    if (first || value < minimum) minimum = value;
    if (first || value > maximum) maximum = value;
    sum += value;
}

Spread ReadingStatistics::Accumulator::Result(std::uint64_t count) const
{
    // Returns zeros for no readings, which avoids dividing by a zero count.
    if (count == 0) return {};
    return {minimum, sum / static_cast<double>(count), maximum};
}

void ReadingStatistics::Reset(std::chrono::steady_clock::time_point now)
{
    std::lock_guard guard(lock_);
    started_ = true;
    start_ = now;
    count_ = 0;
    volts_ = amperes_ = watts_ = Accumulator{};
    total_.Reset();
}

void ReadingStatistics::Clear()
{
    Reset({});
    std::lock_guard guard(lock_);
    started_ = false;
}

void ReadingStatistics::TakeReading(const TimedReading& reading)
{
    if (!reading.HasNumbers()) return;
    std::lock_guard guard(lock_);
    // Must be read before the count goes up, as all three accumulators need it.
    const bool first = count_ == 0;
    volts_.Add(*reading.volts, first);
    amperes_.Add(*reading.amperes, first);
    watts_.Add(*reading.watts, first);
    ++count_;
    total_.Add(reading);
}

StatisticsSnapshot ReadingStatistics::Snapshot(std::chrono::steady_clock::time_point now) const
{
    std::lock_guard guard(lock_);
    StatisticsSnapshot snapshot;
    if (started_ && now > start_) snapshot.running = now - start_;
    snapshot.readings = count_;
    snapshot.ampereHours = total_.AmpereHours();
    snapshot.wattHours = total_.WattHours();
    snapshot.volts = volts_.Result(count_);
    snapshot.amperes = amperes_.Result(count_);
    snapshot.watts = watts_.Result(count_);
    return snapshot;
}

std::string ClockText(std::chrono::steady_clock::duration duration)
{
    using namespace std::chrono;
    // A negative duration shows as zero. For 3725 s the parts are 3725 / 3600 = 1, 62 % 60 = 2 and
    // 3725 % 60 = 5: "01:02:05".
    const long long total = duration < steady_clock::duration::zero() ? 0 : duration_cast<seconds>(duration).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}
