#pragma once
// Lengths of time as kestrov-log's command line takes them: a number of digits with at most one
// point (no sign, no exponent, no spaces) followed by ms, s, m or h, or by nothing for seconds:
// "250ms", "45s", "45", "90m", "1.5h".
#include <chrono>
#include <optional>
#include <string_view>

// The seconds written, zero included; empty when the text is not such a length or is past what a
// double holds.
std::optional<double> ParseSeconds(std::string_view text);

// The length of a run (--duration), to the millisecond: above zero (at least 1 ms once rounded)
// and at most a hundred years, past which it is a typing error that would not fit the clock's
// arithmetic either. Empty when it is not one.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);
