#pragma once
// Running statistics of the readings since a connect or a reset: how long, how many, charge and
// energy (the recording's integration rules, nothing across a lost line), and the minimum, average
// and maximum of volts, amperes and watts. A subscriber of the reading pipeline: TakeReading runs
// on the serial event thread, the rest on the user-interface thread; a short lock of its own makes
// each call whole.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "record/integrator.h"
#include "record/pipeline.h"
#include "record/timed_reading.h"

struct Spread {
    double minimum = 0;
    double average = 0;
    double maximum = 0;
};

struct StatisticsSnapshot {
    std::chrono::steady_clock::duration running{};  // since the connect or reset; zero before one
    std::uint64_t readings = 0;                       // the spreads below mean something when > 0
    double ampereHours = 0;
    double wattHours = 0;
    Spread volts;
    Spread amperes;
    Spread watts;
};

class ReadingStatistics : public ReadingSubscriber {
public:
    // Starts counting afresh from `now` (a connect, or the Reset button).
    void Reset(std::chrono::steady_clock::time_point now);
    // Back to nothing counted and no start (as made).
    void Clear();
    // One complete reading; texts that are not numbers are left out.
    void TakeReading(const TimedReading& reading) override;
    StatisticsSnapshot Snapshot(std::chrono::steady_clock::time_point now) const;

private:
    struct Accumulator {
        double minimum = 0, maximum = 0, sum = 0;
        void Add(double value, bool first);
        Spread Result(std::uint64_t count) const;
    };
    mutable std::mutex lock_;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::uint64_t count_ = 0;
    Accumulator volts_, amperes_, watts_;
    ChargeTotal total_;
};

// "hh:mm:ss" of a duration, whole seconds; the hours go past 99 when they must.
std::string ClockText(std::chrono::steady_clock::duration duration);
