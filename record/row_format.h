#pragma once
// The rows of a recording, the same whichever program writes them: CSV with one header row, or
// JSON lines with the same fields. "." is the decimal mark in every locale, lines end in LF.
//   time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh
//   2026-12-16T14:03:07.250+01:00,1.250,12.34,1.234,15.22756,10,0.000123,0.00152
// Pure functions, any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "record/timed_reading.h"

// Influx: InfluxDB line protocol, one line per reading with its wall-clock time in nanoseconds:
//   kestrov,meter=bench1-COM1 voltage=12.34,current=1.234,power=15.22756,resistance=10,charge=0.000123,energy=0.00152 1797508987250000000
enum class RecordFormat { Csv, JsonLines, Influx };

// The header row with its line end ("" for JSON lines, which has none).
std::string_view HeaderRow(RecordFormat format);
// The file name extension without the dot: "csv", "jsonl" or "lp".
std::string_view FileExtension(RecordFormat format);

// The values of one row beside the reading's own texts.
struct RowValues {
    double elapsedSeconds = 0;  // from the recording's start, monotonic clock
    double ampereHours = 0;     // integrated up to and including this reading
    double wattHours = 0;
};

// Appends one line of InfluxDB line protocol tagged meter=`meter` (letters, digits, _ and -; no
// tag when empty); a value that is not a number is left out. AppendRow with Influx has no tag.
void AppendInfluxRow(std::string& out, std::string_view meter, const TimedReading& reading, const RowValues& values);
// Appends one row, line end included, with the reading's own numbers; a text that is not a number,
// and resistance at zero current, is left empty (null in JSON).
void AppendRow(std::string& out, RecordFormat format, const TimedReading& reading, const RowValues& values);

// A computed value as every row writes it: ten significant digits, "." as the mark, no "-0".
void AppendNumber(std::string& out, double value);
// `value` with exactly `decimals` decimals ("1.250" for elapsed_s).
void AppendFixed(std::string& out, double value, int decimals);

// "2026-12-16T14:03:07.250+01:00": local time with milliseconds and the UTC offset.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);
// "20261216-140307": local time for file names.
std::string FileStamp(std::chrono::system_clock::time_point when);
