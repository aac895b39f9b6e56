#pragma once
// Charge and energy from a stream of readings: the trapezoid rule over receive time on the
// monotonic clock. A gap longer than MaxGap between two readings, or a lost line of any length,
// is not integrated, so a replug or a stalled meter invents nothing. One thread at a time.
//
// Live readings are integrated once, where they enter the pipeline: ChargeSteps stores each
// reading's step in it, and every consumer keeps its own total with a ChargeTotal. Rows read back
// from a file (kestrov-view) are integrated with a ChargeIntegrator. All three do the same
// arithmetic in the same order, so their totals agree to the last bit.
#include <chrono>
#include <optional>

#include "record/timed_reading.h"

class ChargeIntegrator {
public:
    static constexpr std::chrono::seconds MaxGap{2};

    // Adds one reading of `amperes` and `watts` received at `when`; `afterGap`: the line was lost
    // since the reading before, so the span between them counts nothing.
    void Add(std::chrono::steady_clock::time_point when, double amperes, double watts, bool afterGap = false);
    // Forgets everything: the next reading starts from nothing.
    void Reset();

    double AmpereHours() const { return ampereSeconds_ / 3600.0; }
    double WattHours() const { return wattSeconds_ / 3600.0; }

private:
    struct Sample {
        std::chrono::steady_clock::time_point when;
        double amperes;
        double watts;
    };
    std::optional<Sample> last_;
    double ampereSeconds_ = 0;
    double wattSeconds_ = 0;
};

// Works out each reading's step from the reading with numbers before it. A reading without
// numbers steps nothing and is skipped over; a lost line it follows still ends the span, so the
// next reading with numbers steps nothing either.
class ChargeSteps {
public:
    // Sets `reading`'s ampereSeconds, wattSeconds and stepped.
    void Measure(TimedReading& reading);

private:
    struct Sample {
        std::chrono::steady_clock::time_point when;
        double amperes;
        double watts;
    };
    std::optional<Sample> last_;
    bool gap_ = false;
};

// A consumer's total since its start or Reset: the steps of the readings it sees, but the first
// one with numbers, whose step reaches back before the start.
class ChargeTotal {
public:
    void Add(const TimedReading& reading);
    // Back to nothing: the next reading with numbers starts from it.
    void Reset();

    double AmpereHours() const { return ampereSeconds_ / 3600.0; }
    double WattHours() const { return wattSeconds_ / 3600.0; }

private:
    bool started_ = false;
    double ampereSeconds_ = 0;
    double wattSeconds_ = 0;
};
