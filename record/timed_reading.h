#pragma once
// One complete reading as it left the parser: the voltage and current texts the meter sent
// (either "," or "." as the decimal mark; the display and the rows keep them as sent) and when the
// current's unit letter arrived, with the numbers every consumer works with. The numbers are
// worked out once, when the reading is made (reading/reading_value.h's NumbersOf); the charge and
// energy since the reading before are worked out once, by the pipeline the reading enters
// (ChargeSteps in record/integrator.h). Consumers add the steps up (ChargeTotal), so a row, a
// metric, an alarm and a summary agree to the last bit.
#include <chrono>
#include <optional>
#include <string>

struct TimedReading {
    TimedReading() = default;
    // Works out the numbers of `voltage` and `current`.
    TimedReading(std::string voltage, std::string current, std::chrono::steady_clock::time_point received,
                 std::chrono::system_clock::time_point wall, bool afterGap = false);

    std::string voltage;  // e.g. "12,34"
    std::string current;  // e.g. "1.234"
    std::chrono::steady_clock::time_point received;  // for elapsed times and integration
    std::chrono::system_clock::time_point wall;      // for the time column only
    // The first reading after a lost line: nothing is integrated from the reading before it.
    bool afterGap = false;

    // The texts as numbers: none when a text is not a number. Power and resistance are none then
    // too, and resistance is none at zero current.
    std::optional<double> volts;
    std::optional<double> amperes;
    std::optional<double> watts;
    std::optional<double> ohms;

    // Charge (ampere-seconds) and energy (watt-seconds) from the reading before with numbers to
    // this one: zero for a reading without numbers, after a lost line, a gap over
    // ChargeIntegrator::MaxGap or a clock that did not advance.
    double ampereSeconds = 0;
    double wattSeconds = 0;
    // The steps above are worked out: a pipeline that is handed the reading on (kestrov-log's run)
    // keeps them as they are.
    bool stepped = false;

    // Volts and amperes are both numbers: the reading counts in the totals.
    bool HasNumbers() const { return volts.has_value() && amperes.has_value(); }
};

// Stamps a reading with both clocks now.
TimedReading StampReading(std::string voltage, std::string current);
