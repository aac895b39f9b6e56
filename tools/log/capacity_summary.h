#pragma once
// The result of a run with --summary (a capacity test with --stop-when): what it took in from its
// start to its end, printed and appended as one row to the summary file so that cells can be
// compared:
//   start,end,duration_s,charge_Ah,energy_Wh,mean_V,mean_A,min_V,end_reason
//   2026-12-16T14:03:07.250+01:00,2026-12-16T16:10:02.000+01:00,7614.750,1.912345678,23.4567,...
// Charge and energy are written as the recording writes them, so a stop's figures are the
// recording's values, to the last digit, at the reading where the stop's condition began to hold.
#include <chrono>
#include <string>

#include "alarms/evaluator.h"

struct RunResult {
    std::chrono::system_clock::time_point start;  // the recording's start
    std::chrono::system_clock::time_point end;    // a stop: where its condition began to hold
    double durationSeconds = 0;                   // from the start to the end, monotonic clock
    RunTotals totals;                             // up to the end
    std::string endReason;  // "stopped by voltage<10.5 for 5s: stop", "interrupted", "duration"...
};

extern const char* const SummaryHeader;
// The row, line end included.
std::string SummaryRow(const RunResult& result);
// The result in words, one figure a line, for the terminal.
std::string SummaryText(const RunResult& result);
// Appends the row to `path` (the header first when the file is new or empty). Empty, or why not
// ("cannot append to FILE: CAUSE. REMEDY").
std::string AppendSummary(const std::string& path, const RunResult& result);
