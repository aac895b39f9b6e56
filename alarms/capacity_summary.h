#pragma once
// The result of a capacity test (kestrov-log's --summary with --stop-when, the window's Capacity
// test): what a recording took in from its start to its end, shown and appended as one row to the
// summary file so that cells can be compared:
//   start,end,duration_s,charge_Ah,energy_Wh,mean_V,mean_A,min_V,end_reason
//   2026-12-16T14:03:07.250+01:00,2026-12-16T16:10:02.000+01:00,7614.750,1.912345678,23.4567,...
// Charge and energy are written as the recording writes them, so a stop's figures are the
// recording's values, to the last digit, at the reading where the stop's condition began to hold.
#include <chrono>
#include <optional>
#include <string>

#include "alarms/evaluator.h"

struct RunResult {
    std::chrono::system_clock::time_point start;  // the recording's start
    std::chrono::system_clock::time_point end;    // a stop: where its condition began to hold
    double durationSeconds = 0;                   // from the start to the end, monotonic clock
    RunTotals totals;                             // up to the end
    std::string endReason;  // "stopped by voltage<10.5 for 5s: stop", "interrupted", "duration"...
};

// The result of a recording that started at `start` (`startWall` on the wall clock) and ended at
// `end` (`endWall`): with a stop, its figures frozen where the stop's condition began to hold;
// without, `totals` up to the end.
RunResult MakeRunResult(const std::optional<AlarmEvent>& stop, const RunTotals& totals,
                        std::chrono::steady_clock::time_point start, std::chrono::system_clock::time_point startWall,
                        std::chrono::steady_clock::time_point end, std::chrono::system_clock::time_point endWall,
                        std::string endReason);

extern const char* const SummaryHeader;
// The row, line end included.
std::string SummaryRow(const RunResult& result);
// The result in words, one figure a line, for the terminal.
std::string SummaryText(const RunResult& result);
// Appends the row to `path` (the header first when the file is new or empty). Empty, or why not
// ("cannot append to FILE: CAUSE. REMEDY").
std::string AppendSummary(const std::string& path, const RunResult& result);
