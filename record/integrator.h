#pragma once
// Charge and energy from a stream of readings: the trapezoid rule over receive time on the
// monotonic clock. A gap longer than MaxGap between two readings, or a lost line of any length,
// is not integrated, so a replug or a stalled meter invents nothing. One thread at a time.
#include <chrono>
#include <optional>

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
