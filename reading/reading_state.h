#pragma once
// The reading state shared by the serial event thread (which writes it through the parser) and
// the user-interface thread (the refresh tick and the connect command), and the connection state
// the display shows.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Guarded by ReadingLock. Nobody draws, converts or waits while holding it.
extern std::string VoltageText;   // latest accepted voltage reading, e.g. "12,34"
extern std::string CurrentText;   // latest accepted current reading, e.g. "1,234"
extern std::string VoltageInput;  // characters gathered since the last unit letter
extern std::string CurrentInput;
extern std::int16_t ReadingMode;  // where the next characters go: 0 nowhere, 1 voltage, 2 current
extern std::mutex ReadingLock;

// Guarded by ReadingLock: how many times ResetReadings ran. A reading whose voltage came before a
// reset and whose current after it is not a whole reading.
extern std::uint64_t ReadingResets;

// Outside the lock: the event thread only sets them, the user-interface thread reads and clears.
extern std::atomic<bool> DataFlag;   // some text arrived
extern std::atomic<bool> ErrorFlag;  // malformed input was seen
// Malformed characters seen since the program started, less the unit letters of the reading cut
// by each connect; only ever grows (the event thread adds).
extern std::atomic<std::uint64_t> MalformedInputCount;

// User-interface thread only: set while a connection is up, by the connect and disconnect
// commands; the refresh tick shows readings then, the idle screen otherwise.
extern bool ConnectedFlag;

// A copy of the guarded state, taken under ReadingLock.
struct ReadingSnapshot {
    std::string VoltageText;
    std::string CurrentText;
    std::string VoltageInput;
    std::string CurrentInput;
    std::int16_t ReadingMode = 0;
    bool DataArrived = false;  // DataFlag as it was under the lock, when the copy was taken
};

// What a snapshot does with the texts when no text arrived since the flags were last cleared.
enum class NoDataTexts {
    Keep,  // leaves them as they are
    Mask,  // first sets them to VoltageMask and CurrentMask (the refresh tick)
};

// Any thread: the guarded state copied under ReadingLock, which is held only for the copy.
ReadingSnapshot SnapshotReadings(NoDataTexts noData = NoDataTexts::Keep);

// Any thread: under ReadingLock, sets both texts, empties both inputs and sets ReadingMode (keeps
// it when no mode is given); then clears DataFlag and ErrorFlag, after the lock, as the connect
// command always did. The connect command resets to the masks and keeps the mode; tests,
// benchmarks and fuzz targets start from a state of their own.
void ResetReadings(const std::string& voltageText, const std::string& currentText,
                   std::optional<std::int16_t> mode = std::nullopt);

// The reading set: "+", ",", "-", "." and the digits (bytes 0x2B to 0x39 but 0x2F).
bool IsReadingChar(char c);
// True when every character is in the reading set; true for the empty text.
bool IsReadingText(const std::string& text);
