#pragma once
// The numbers of a reading: the meter's texts ("12,34", "+1.500") converted, and the power and
// resistance that follow from them. Every program that works with the numbers uses these, so that
// a row, a metric, an alarm and a summary agree to the last bit. Pure functions, any thread.
#include <optional>
#include <string_view>

// A reading text as a number: "," or "." as the mark, an optional sign. Empty when it is not one.
std::optional<double> ReadingValue(std::string_view text);

// The power: volts times amperes.
double Watts(double volts, double amperes);
// The resistance: volts over amperes; none at zero current.
std::optional<double> Ohms(double volts, double amperes);

// A voltage and current pair as numbers. Power and resistance are none when either text is not a
// number, and resistance is none at zero current too.
struct ReadingNumbers {
    std::optional<double> volts;
    std::optional<double> amperes;
    std::optional<double> watts;
    std::optional<double> ohms;
};
ReadingNumbers NumbersOf(std::string_view voltage, std::string_view current);
