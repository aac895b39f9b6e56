#pragma once
// Recordings for kestrov-view's tests, written by the recorder's own row writer: three steps of
// known volts and amperes with a five-second gap between the second and the third.
//   0.0 .. 10.0 s every 0.5 s: 10 V, 1 A       (21 rows)
//  10.5 .. 20.0 s every 0.5 s: 12 V, 2 A       (20 rows)
//  25.0 .. 30.0 s every 0.5 s: 11 V, 0.5 A     (11 rows, after a gap of 5 s)
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "reading/reading_value.h"
#include "record/integrator.h"
#include "record/row_format.h"

struct StepRow {
    double seconds;
    const char* volts;
    const char* amperes;
};

inline std::vector<StepRow> StepRows()
{
    std::vector<StepRow> rows;
    for (int i = 0; i <= 20; ++i) rows.push_back({i * 0.5, "10.00", "1.000"});
    for (int i = 21; i <= 40; ++i) rows.push_back({i * 0.5, "12.00", "2.000"});
    for (int i = 50; i <= 60; ++i) rows.push_back({i * 0.5, "11.00", "0.500"});
    return rows;
}

// The file's text, as the recorder writes it (the charge and energy columns integrated as it does).
inline std::string RecordingText(const std::vector<StepRow>& rows, RecordFormat format = RecordFormat::Csv)
{
    using namespace std::chrono;
    std::string text(HeaderRow(format));
    ChargeIntegrator integrator;
    const auto wall = system_clock::time_point(seconds(1797426187));  // 2026-12-16 a quarter past two
    for (const StepRow& row : rows) {
        const auto when = steady_clock::time_point(milliseconds(std::lround(row.seconds * 1000)));
        const double v = *ReadingValue(row.volts), a = *ReadingValue(row.amperes);
        integrator.Add(when, a, v * a);
        TimedReading reading{row.volts, row.amperes, when,
                             wall + duration_cast<system_clock::duration>(duration<double>(row.seconds))};
        AppendRow(text, format, reading, {row.seconds, integrator.AmpereHours(), integrator.WattHours()});
    }
    return text;
}

// The hand-computed figures of all of StepRows: charge in ampere-seconds, energy in watt-seconds.
// 10 s at 1 A, the step 10 -> 10.5 s at (1 + 2) / 2 A, 9.5 s at 2 A, the gap nothing, 5 s at 0.5 A.
inline constexpr double StepAmpereSeconds = 10 * 1 + 0.5 * 1.5 + 9.5 * 2 + 5 * 0.5;
inline constexpr double StepWattSeconds = 10 * 10 + 0.5 * (10 + 24) / 2 + 9.5 * 24 + 5 * 5.5;
