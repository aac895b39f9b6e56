#pragma once
// Alarm rules as the user writes them, the same in kestrov-log's options and in Kestrov.ini:
//   voltage<10.5 for 5s: stop
//   current>2.5A hysteresis 0.1: event
//   power outside 1..20 W
//   nodata for 10s
// A quantity and a condition, an optional hold time (`for`), an optional hysteresis, and the
// actions after a colon (event is always done; stop and sound on request). Numbers use ".".
// Pure functions, any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

enum class Quantity { Voltage, Current, Power, Resistance, Charge, Energy, NoData };

enum class Condition {
    Below,    // value < low
    Above,    // value > high
    Outside,  // value < low or value > high
    Inside,   // low <= value <= high
    NoData,   // no whole reading for the hold time
};

struct AlarmRule {
    Quantity quantity = Quantity::Voltage;
    Condition condition = Condition::Below;
    double low = 0;   // Below, Outside, Inside
    double high = 0;  // Above, Outside, Inside
    std::chrono::milliseconds hold{0};  // the condition must hold this long (nodata: the silence)
    double hysteresis = 0;  // the alarm clears only once the value is this far back past the limit
    bool stop = false;      // ends the recording (kestrov-log: the run)
    bool sound = false;     // plays the alarm sound (window program)

    // The rule written back in one canonical form: "voltage<10.5 for 5s: stop". ParseRule reads
    // it back to the same rule.
    std::string Text() const;
    bool operator==(const AlarmRule&) const = default;
};

// A rule that did not parse: where (1 = the first character) and what was expected there.
struct RuleError {
    std::size_t position = 0;
    std::string expected;  // "a number", "'for', 'hysteresis' or ':'"...
    // "at character 9: expected a number"
    std::string Message() const;
};

struct ParsedRule {
    std::optional<AlarmRule> rule;
    RuleError error;  // when there is no rule
};

ParsedRule ParseRule(std::string_view text);

// "voltage", "current"... as written in rules; "nodata".
std::string_view QuantityName(Quantity quantity);
// "V", "A", "W", "ohm", "Ah", "Wh"; "" for nodata.
std::string_view QuantityUnit(Quantity quantity);

// A limit as rules write it: the shortest digits that read back to the same number, "." as the
// mark, never an exponent ("10.5", "0.00001").
std::string NumberText(double value);
