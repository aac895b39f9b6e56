#pragma once
// What the simulated meter says: readings in the device format, generated like a bench supply or
// taken from a file.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct ReadingOptions {
    bool point = false;       // "12.34V" instead of "12,34V"
    bool newline = false;     // a line feed after each reading
    double errorRate = 0.0;   // share of readings that come out malformed
    double rate = 4.0;        // readings per second, to time the load steps
    std::uint32_t seed = 1;
};

// A bench supply near 12 V with ripple and a little noise, feeding a load that steps every few
// seconds. Each reading is a voltage and a current: "12,03V1,250A".
class SupplyReadings {
public:
    explicit SupplyReadings(const ReadingOptions& options);
    std::string Next();

private:
    std::string Malformed(std::string reading);

    ReadingOptions options_;
    std::mt19937 random_;
    std::uint64_t index_ = 0;
    std::size_t load_ = 0;
    std::uint64_t stepEvery_;
};

// A file's bytes cut into readings after each current unit letter "A" (and the line feed that
// follows it), so that pacing and counting work on readings; a tail without "A" is one more piece.
std::vector<std::string> SplitSequence(const std::string& bytes);
