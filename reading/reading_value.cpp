#include "reading/reading_value.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace {

// A text of digits and at most one mark, fifteen digits at most (the readings' shape), converted
// exactly without from_chars: the digits as an integer and a power of ten up to 1e15 are both
// exact doubles, and one division rounds the quotient correctly, as from_chars rounds. Empty for
// any other text, which the general conversion then decides.
std::optional<double> ShortDecimal(std::string_view text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool mark = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15) return std::nullopt;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            fraction += mark ? 1 : 0;
        } else if ((c == '.' || c == ',') && !mark) {
            mark = true;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0) return std::nullopt;
    const double value = static_cast<double>(digits) / kPowersOfTen[fraction];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> ReadingValue(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty() || text.size() > 32) return std::nullopt;
    if (const auto exact = ShortDecimal(text)) return exact;
    char buffer[33];
    std::size_t size = 0;
    for (const char c : text) {
        if (!(c == '-' || c == ',' || c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
        buffer[size++] = c == ',' ? '.' : c;
    }
    double value = 0;
    const auto result = std::from_chars(buffer, buffer + size, value);
    if (result.ec != std::errc() || result.ptr != buffer + size) return std::nullopt;
    return value;
}

double Watts(double volts, double amperes) { return volts * amperes; }

std::optional<double> Ohms(double volts, double amperes)
{
    if (amperes == 0) return std::nullopt;
    return volts / amperes;
}

ReadingNumbers NumbersOf(std::string_view voltage, std::string_view current)
{
    ReadingNumbers numbers{ReadingValue(voltage), ReadingValue(current), std::nullopt, std::nullopt};
    if (numbers.volts && numbers.amperes) {
        numbers.watts = Watts(*numbers.volts, *numbers.amperes);
        numbers.ohms = Ohms(*numbers.volts, *numbers.amperes);
    }
    return numbers;
}
