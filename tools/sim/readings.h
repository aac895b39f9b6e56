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

// One step of a sequence file: bytes to send, or a silence.
struct SequenceStep {
    std::string bytes;
    double pauseSeconds = 0;  // above zero: nothing is sent for this long (the bytes are empty)
};

// A sequence file's steps: its bytes cut as SplitSequence cuts them, and each line "#pause SECONDS"
// (a line of its own, "2.5" or "2.5s") a silence of that length instead of bytes. Throws
// std::runtime_error naming the line for a pause without a length.
std::vector<SequenceStep> ParseSequence(const std::string& bytes);
