#pragma once
// The numbers of a reading: the meter's texts ("12,34", "+1.500") converted. Pure functions, any
// thread.
#include <optional>
#include <string_view>

// A reading text as a number: "," or "." as the mark, an optional sign. Empty when it is not one.
std::optional<double> ReadingValue(std::string_view text);
