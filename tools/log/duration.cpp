/*
 * Reads a number with an optional unit into seconds, then for durations checks the range and
 * rounds to whole milliseconds; text or values that don't fit give an empty result.
 */
#include "tools/log/duration.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

struct Unit {
    std::string_view suffix;
    double seconds;
};
// "ms" before "s" and "m": the longest suffix that ends the text is its unit.
constexpr Unit Units[] = {{"ms", 0.001}, {"s", 1.0}, {"m", 60.0}, {"h", 3600.0}};

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<double> ParseSeconds(std::string_view text)
{
    // Without a suffix the number is taken as seconds; "1.5m" leaves "1.5" and gives 90.
    double scale = 1.0;
    for (const Unit& unit : Units) {
        if (EndsWith(text, unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            scale = unit.seconds;
            break;
        }
    }
    int points = 0;
    int digits = 0;
    // Only one suffix was removed, so signs, spaces, exponents and compounds like "1h30m" are
    // refused here.
    for (const char c : text) {
        if (c == '.') ++points;
        else if (c >= '0' && c <= '9') ++digits;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    const double seconds = std::strtod(std::string(text).c_str(), nullptr) * scale;
    // A long enough run of digits overflows to infinity.
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text)
{
    const auto seconds = ParseSeconds(text);
    // Zero is refused here though ParseSeconds accepts it; the upper bound, 100 years of 366 days,
    // keeps the rounding below within range.
    if (!seconds || !(*seconds > 0) || *seconds > 100.0 * 366 * 24 * 3600) return std::nullopt;
    const auto ms = std::llround(*seconds * 1000.0);
    // "0.4ms" is positive but rounds to 0.
    if (ms < 1) return std::nullopt;
    return std::chrono::milliseconds(ms);
}
