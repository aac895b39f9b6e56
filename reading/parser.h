#pragma once
// The reading parser: turns the received characters into complete voltage and current texts.
// The step functions are pure (no lock, no flags, no I/O); ParseReceivedText applies them to the
// shared reading state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The guarded part of the reading state, as one parser step sees it.
struct ReadingState {
    std::string& VoltageText;
    std::string& CurrentText;
    std::string& VoltageInput;
    std::string& CurrentInput;
    std::int16_t& ReadingMode;
};

// One received character. Returns true when it is malformed input (the caller sets ErrorFlag).
// "," and "." are both taken as the decimal mark and stored as `separator`, so the texts always
// convert with the locale's notation. Line feeds and zero bytes change nothing.
bool ParseChar(ReadingState& state, char c, char separator);
// Every character of the text in turn; true when any of them was malformed.
bool ParseText(ReadingState& state, const std::string& text, char separator);

// True exactly when StrToFloat, with `separator` as the locale's, accepts the text, for texts
// made of the reading set: an optional leading sign, digits, at most one separator.
bool IsReadingNumber(const std::string& text, char separator);

// Event thread: sets DataFlag, then parses the text into the shared state under ReadingLock and
// sets ErrorFlag for malformed input (counting its characters in MalformedInputCount). Never throws.
void ParseReceivedText(std::string_view text);
// Event thread: the received bytes as one text, at most 511 of them and ending at the first zero
// byte, through ParseReceivedText. A zero byte alone thus gives the empty text.
void ParseReceivedBlock(const char* data, int length);

// A voltage and current pair, reported when a current's unit letter completes a reading. For a
// whole reading (FreshVoltage) the texts are its voltage and current, even when the display's
// no-data texts replaced the voltage while the line was quiet between them; otherwise they are
// the two texts the display would show at that moment (VoltageText is the mask, or empty, while
// no voltage was accepted since the last reset).
struct ReadingPair {
    std::string VoltageText;
    std::string CurrentText;
    std::chrono::steady_clock::time_point Received;  // when the text holding the unit letter was parsed
    // The voltage was accepted right before this current (a whole voltage-then-current reading),
    // not left over from an earlier pair, a rejected voltage or a reset.
    bool FreshVoltage = false;
};
using ReadingPairObserver = std::function<void(const ReadingPair& pair)>;

// Any thread; an empty observer removes it. The observer runs on the event thread, outside
// ReadingLock, once per completed pair in the order received, after the text that completed it
// was parsed. It must return quickly and must not call SetReadingPairObserver. Once this returns,
// the previous observer is never called again.
void SetReadingPairObserver(ReadingPairObserver observer);
