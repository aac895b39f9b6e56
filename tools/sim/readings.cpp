/*
 * Produces what the simulated meter sends, either computed one reading at a time or cut from a
 * file's bytes. Next() advances a reading counter, a load step and a seeded random engine
 * together, so equal options give the same run with the same standard library. ParseSequence()
 * collects the bytes up to each pause line and hands them to SplitSequence(), so that readings and
 * silences keep their order in the file.
 */
#include "tools/sim/readings.h"

#include <cstdlib>

#include <string_view>

#include <stdexcept>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Loads in amperes that the supply steps through.
constexpr std::array<double, 5> kLoads{0.150, 0.480, 1.250, 2.000, 0.000};

std::string Format(const char* pattern, double value, bool point)
{
    char text[16];
    std::snprintf(text, sizeof text, pattern, value);
    std::string s(text);
    if (!point) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// `text` put in before position `at`. Built front to back rather than with insert(), in which
// g++ 12 at -O3 sees a possible overlap of the moved characters (a false -Wrestrict).
std::string Inserted(const std::string& s, std::size_t at, const char* text)
{
    std::string out = s.substr(0, at);
    out += text;
    out.append(s, at);
    return out;
}

}  // namespace

// At the default 4 readings a second a load lasts 4 * 3 = 12 readings, about three seconds. The
// floor of 1 keeps the modulo in Next() from dividing by zero at very low rates.
SupplyReadings::SupplyReadings(const ReadingOptions& options)
    : options_(options), random_(options.seed),
      stepEvery_(static_cast<std::uint64_t>(std::max(1.0, options.rate * 3.0)))
{
}

std::string SupplyReadings::Next()
{
    if (index_ > 0 && index_ % stepEvery_ == 0) load_ = (load_ + 1) % kLoads.size();
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // At zero load the noise is left out, so the current reads exactly 0.000.
    const double current = std::max(0.0, kLoads[load_] + (kLoads[load_] > 0 ? 0.002 * noise(random_) : 0.0));
    const double ripple = 0.03 * std::sin(2.0 * M_PI * static_cast<double>(index_) / 8.0);
    const double voltage = std::clamp(12.05 - 0.06 * current + ripple + 0.005 * noise(random_), 0.0, 99.99);
    ++index_;

    // The clamp above and the cap here keep both numbers five characters wide, giving 12
    // characters such as "12,03V1,250A". Malformed() counts on that: "V" stands at index 5.
    std::string reading = Format("%05.2f", voltage, options_.point) + "V" +
                          Format("%5.3f", std::min(current, 9.999), options_.point) + "A";
    if (options_.errorRate > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < options_.errorRate)
        reading = Malformed(reading);
    if (options_.newline) reading += '\n';
    return reading;
}

// One of the faults a noisy line or a confused device produces.
std::string SupplyReadings::Malformed(std::string reading)
{
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
    case 0: reading.erase(1, 1); break;           // a lost character: four before "V"
    case 1: reading = Inserted(reading, 8, " "); break;  // a space among the current's digits
    case 2: reading = Inserted(reading, 0, "1"); break;  // six characters before "V"
    default: reading[5] = 'v'; break;             // a lower-case unit letter
    }
    return reading;
}

std::vector<std::string> SplitSequence(const std::string& bytes)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        piece += bytes[i];
        if (bytes[i] == 'A') {
            // Takes the line feed along, so that it does not begin the next piece.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') piece += bytes[++i];
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<SequenceStep> ParseSequence(const std::string& bytes)
{
    static constexpr std::string_view Pause = "#pause ";
    std::vector<SequenceStep> steps;
    std::string chunk;
    const auto flush = [&] {
        for (std::string& piece : SplitSequence(chunk)) steps.push_back({std::move(piece), 0});
        chunk.clear();
    };
    std::size_t line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        const bool lineStart = i == 0 || bytes[i - 1] == '\n';
        if (lineStart && std::string_view(bytes).substr(i, Pause.size()) == Pause) {
            const std::size_t end = std::min(bytes.find('\n', i), bytes.size());
            std::string number = bytes.substr(i + Pause.size(), end - i - Pause.size());
            if (!number.empty() && number.back() == 's') number.pop_back();
            char* stop = nullptr;
            const double seconds = number.empty() ? 0 : std::strtod(number.c_str(), &stop);
            // strtod must use up the whole text. The range test is negated so that "nan" is
            // refused as well, and the empty text is tested first because `stop` is still null
            // then.
            if (number.empty() || *stop != '\0' || !(seconds > 0 && seconds <= 3600))
                throw std::runtime_error("line " + std::to_string(line) +
                                         " of the sequence: #pause needs seconds from 0 to 3600, such as #pause 2.5");
            // Bytes read before the pause become steps first, so that they come before the
            // silence.
            flush();
            steps.push_back({"", seconds});
            // May land one past the end when the last line has no line feed; the loop condition
            // stops there.
            i = end + 1;
            ++line;
            continue;
        }
        if (bytes[i] == '\n') ++line;
        chunk += bytes[i++];
    }
    flush();
    return steps;
}
