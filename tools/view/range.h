#pragma once
// What a stretch of a recording holds: the rows whose elapsed_s lies in [from, to], their spread
// and the charge and energy between them, integrated as the recorder integrates (the trapezoid
// rule; a gap over two seconds counts nothing). No Qt.
#include <cstddef>
#include <cstdint>
#include <string>

#include "record/statistics.h"
#include "tools/view/recording.h"

struct RangeSummary {
    std::size_t firstRow = 0;  // the rows [firstRow, endRow)
    std::size_t endRow = 0;
    double fromSeconds = 0;  // elapsed_s of the first and the last row in the range
    double toSeconds = 0;
    std::uint64_t valued = 0;  // rows whose volts and amperes are numbers: the spreads' count
    double ampereHours = 0;
    double wattHours = 0;
    Spread volts;
    Spread amperes;
    Spread watts;

    std::size_t Rows() const { return endRow - firstRow; }
    double Duration() const { return toSeconds - fromSeconds; }
};

RangeSummary Summarize(const Recording& recording, double from, double to);

// {"from_s":..,"to_s":..,"rows":..,"duration_s":..,"charge_Ah":..,"energy_Wh":..,
//  "voltage_V":{"min":..,"mean":..,"max":..},"current_A":{..},"power_W":{..}} and a line end;
// null where there is nothing to tell (no rows, or none with numbers).
std::string SummaryJson(const RangeSummary& summary);

// Writes the header and the rows of [firstRow, endRow) to `out`, byte for byte as they are in the
// recording's file. `out` must not exist (it is never replaced). Empty, or the message of what failed.
std::string ExportRows(const Recording& recording, std::size_t firstRow, std::size_t endRow, const std::string& out);

// Writes `data` to a new file `out` (never replacing one). Empty, or the message.
std::string WriteNewFile(const std::string& out, const std::string& data);
