/*
 * Sums charge and energy by the trapezoid rule along two paths that share the test in Span.
 * ChargeIntegrator measures and adds in one call. ChargeSteps writes each span's step into the
 * reading, and ChargeTotal later adds up the stored steps. Readings have to come in receive order.
 */
#include "record/integrator.h"

namespace {

// The span from `from` to `when` in seconds when it is integrated, else none.
std::optional<double> Span(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point when,
                           bool afterGap)
{
    // A span of exactly MaxGap still counts; a reading no later than the one before gives none, so
    // no span is negative.
    if (afterGap || when <= from || when - from > ChargeIntegrator::MaxGap) return std::nullopt;
    return std::chrono::duration<double>(when - from).count();
}

}  // namespace

void ChargeIntegrator::Add(std::chrono::steady_clock::time_point when, double amperes, double watts, bool afterGap)
{
    if (last_) {
        if (const auto seconds = Span(last_->when, when, afterGap)) {
            ampereSeconds_ += (last_->amperes + amperes) / 2 * *seconds;
            wattSeconds_ += (last_->watts + watts) / 2 * *seconds;
        }
    }
    // Kept even when the span was refused, so the next span starts here.
    last_ = Sample{when, amperes, watts};
}

void ChargeIntegrator::Reset()
{
    last_.reset();
    ampereSeconds_ = 0;
    wattSeconds_ = 0;
}

void ChargeSteps::Measure(TimedReading& reading)
{
    reading.ampereSeconds = 0;
    reading.wattSeconds = 0;
    reading.stepped = true;
    if (!reading.HasNumbers()) {
        // last_ stays as it was, so without this flag the next span would bridge the lost line.
        if (reading.afterGap) gap_ = true;
        return;
    }
    const double amperes = *reading.amperes;
    const double watts = reading.watts.value_or(0);
    const bool afterGap = reading.afterGap || gap_;
    gap_ = false;
    if (last_) {
        if (const auto seconds = Span(last_->when, reading.received, afterGap)) {
            // From 1 A to 3 A over 0.5 s: (1 + 3) / 2 * 0.5 = 1 ampere-second.
            reading.ampereSeconds = (last_->amperes + amperes) / 2 * *seconds;
            reading.wattSeconds = (last_->watts + watts) / 2 * *seconds;
        }
    }
    last_ = Sample{reading.received, amperes, watts};
}

void ChargeTotal::Add(const TimedReading& reading)
{
    if (!reading.HasNumbers()) return;
    if (started_) {
        ampereSeconds_ += reading.ampereSeconds;
        wattSeconds_ += reading.wattSeconds;
    }
    started_ = true;
}

void ChargeTotal::Reset()
{
    started_ = false;
    ampereSeconds_ = 0;
    wattSeconds_ = 0;
}
