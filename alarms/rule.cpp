/*
 * Parses the text of an alarm rule into an AlarmRule and writes a rule back as text. ParseRule
 * makes a RuleReader that moves one cursor through the text: quantity, condition, clauses, then
 * actions. Each reading step takes its part and moves the cursor on, or records where it stopped
 * and what it expected, and its caller then gives up at once, so one error is reported. Reading,
 * naming and writing share the kQuantities table, so a quantity is spelled the same in both
 * directions. The written form uses only fixed-notation numbers and whole-number holds, which the
 * reader takes.
 */
#include "alarms/rule.h"

#include <charconv>
#include <cmath>


namespace {

constexpr std::size_t kMaxRuleLength = 200;
constexpr double kMaxHoldSeconds = 7 * 24 * 3600.0;

struct QuantityWord {
    std::string_view name;
    std::string_view unit;
    Quantity quantity;
};

// Searched by name, by unit or by enum value, never indexed, so the order of the rows is free. A
// new quantity needs its row here to be readable and to have a name in Text().
constexpr QuantityWord kQuantities[] = {
    {"voltage", "V", Quantity::Voltage},       {"current", "A", Quantity::Current},
    {"power", "W", Quantity::Power},           {"resistance", "ohm", Quantity::Resistance},
    {"charge", "Ah", Quantity::Charge},        {"energy", "Wh", Quantity::Energy},
    {"nodata", "", Quantity::NoData},
};

// Ignores case for ASCII letters only, whatever the locale. The sizes are compared first, which
// keeps b[i] in range.
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A difference of two limits without the binary fraction's noise: 2.9, not 2.9000000000000004.
std::string ShortText(double value)
{
    // General format may give an exponent, such as 1e+15, so the 12-digit text is read back into a
    // double and written again by NumberText.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    if (written.ec != std::errc()) return NumberText(value);
    double rounded = value;
    std::from_chars(buffer, written.ptr, rounded);
    return NumberText(rounded);
}

// Takes the unit of any quantity, not just the rule's own, so that ReadValue can tell a wrong unit
// (current>2.5V) from a keyword such as 'for'.
bool IsUnitWord(std::string_view word)
{
    for (const auto& q : kQuantities)
        if (!q.unit.empty() && SameWord(word, q.unit)) return true;
    return false;
}

// Reads one rule left to right; the first thing out of place ends it with what was expected.
class RuleReader {
public:
    explicit RuleReader(std::string_view text) : text_(text) {}

    // Meant for one call per reader: the cursor is not put back to the start. A half-filled rule
    // is dropped on failure, so the result holds either a rule or an error.
    ParsedRule Read()
    {
        ParsedRule result;
        AlarmRule rule;
        if (text_.size() > kMaxRuleLength) {
            // Points at the first character past the limit, reported as character 201.
            Fail(kMaxRuleLength, "the end of the rule (a rule is at most 200 characters)");
        } else if (ReadRule(rule)) {
            result.rule = rule;
            return result;
        }
        result.error = error_;
        return result;
    }

private:
    bool ReadRule(AlarmRule& rule)
    {
        SkipSpace();
        // Taken before Word() moves the cursor, so that an error points at the start of the word
        // rather than behind it. The other positions kept in this class serve the same end.
        const std::size_t quantityAt = at_;
        const std::string_view word = Word();
        const QuantityWord* quantity = nullptr;
        for (const auto& q : kQuantities)
            if (SameWord(word, q.name)) quantity = &q;
        if (!quantity)
            return Fail(quantityAt, "a quantity: voltage, current, power, resistance, charge, energy or nodata");
        rule.quantity = quantity->quantity;
        // Must be set before ReadCondition, since ReadValue checks units against unit_ and names
        // the quantity in its error. Both views point into the static table.
        unit_ = quantity->unit;
        name_ = quantity->name;

        if (rule.quantity == Quantity::NoData) {
            rule.condition = Condition::NoData;
        } else if (!ReadCondition(rule)) {
            return false;
        }

        bool haveFor = false, haveHysteresis = false;
        // The clauses may come in either order, each once. A repeated one falls to the last
        // branch: in "voltage<10 for 5s for 6s" the error is at character 19, and 'for' is no
        // longer among the words offered.
        for (;;) {
            SkipSpace();
            const std::size_t wordAt = at_;
            const std::string_view next = Word();
            // No letters here means the end of the text, a colon or a stray character; the checks
            // after the loop tell them apart.
            if (next.empty()) break;
            if (SameWord(next, "for") && !haveFor) {
                haveFor = true;
                if (!ReadHold(rule.hold)) return false;
            } else if (SameWord(next, "hysteresis") && !haveHysteresis && rule.quantity != Quantity::NoData) {
                haveHysteresis = true;
                SkipSpace();
                const std::size_t numberAt = at_;
                std::optional<double> value;
                if (!ReadValue(value, "a hysteresis (a number, 0 or more)")) return false;
                // Number() takes a minus sign, so the range is checked here. The value can be
                // dereferenced because ReadValue returns true only with a number in it.
                if (*value < 0) return Fail(numberAt, "a hysteresis (a number, 0 or more)");
                // Outside a band, the alarm clears only within the band shrunk by the hysteresis at
                // both ends: wider than half the band, that is nowhere.
                if (rule.condition == Condition::Outside && !(rule.low + *value <= rule.high - *value))
                    return Fail(numberAt, "a hysteresis of at most " + ShortText((rule.high - rule.low) / 2) +
                                              ", half the width of the band " + NumberText(rule.low) + ".." +
                                              NumberText(rule.high) + " (" + ShortText(rule.high - rule.low) +
                                              " wide): a wider one never lets the alarm clear");
                // For outside 11.5..14.4, a hysteresis of 1.4 gets here, since 12.9 is not above
                // 13; 1.5 is refused, as it would need 13 to be at most 12.9. The other conditions
                // set no upper bound.
                rule.hysteresis = *value;
            } else {
                return Fail(wordAt, FollowersText(rule, haveFor, haveHysteresis));
            }
        }
        if (rule.quantity == Quantity::NoData && !haveFor)
            return Fail(at_, "'for' and how long without a reading, as in: nodata for 10s");
        if (at_ < text_.size() && text_[at_] == ':') {
            ++at_;
            if (!ReadActions(rule)) return false;
        }
        SkipSpace();
        // Catches a stray character where no colon follows the clauses; after ReadActions succeeds
        // the cursor is already at the end.
        if (at_ < text_.size()) return Fail(at_, FollowersText(rule, haveFor, haveHysteresis));
        return true;
    }

    // Names only what could still follow, so the message shrinks as clauses are read.
    std::string FollowersText(const AlarmRule& rule, bool haveFor, bool haveHysteresis) const
    {
        std::string text;
        if (!haveFor) text += "'for', ";
        if (!haveHysteresis && rule.quantity != Quantity::NoData) text += "'hysteresis', ";
        return text + "':' and the actions, or the end of the rule";
    }

    bool ReadCondition(AlarmRule& rule)
    {
        SkipSpace();
        const std::size_t conditionAt = at_;
        if (at_ < text_.size() && (text_[at_] == '<' || text_[at_] == '>')) {
            const bool below = text_[at_] == '<';
            ++at_;
            std::optional<double> value;
            if (!ReadValue(value, "a number")) return false;
            // Below keeps its limit in low and Above in high; the other field stays 0.
            rule.condition = below ? Condition::Below : Condition::Above;
            (below ? rule.low : rule.high) = *value;
            return true;
        }
        const std::string_view word = Word();
        const bool outside = SameWord(word, "outside");
        if (!outside && !SameWord(word, "inside")) return Fail(conditionAt, "'<', '>', 'outside' or 'inside'");
        rule.condition = outside ? Condition::Outside : Condition::Inside;
        std::optional<double> low, high;
        if (!ReadValue(low, "a number (the lower limit)")) return false;
        SkipSpace();
        // The cursor never passes the end of the text, so substr cannot throw; near the end it
        // gives a shorter view, which fails the comparison.
        if (text_.substr(at_, 2) != "..") return Fail(at_, "'..' between the two limits, as in: outside 11.5..14.4");
        at_ += 2;
        SkipSpace();
        const std::size_t highAt = at_;
        if (!ReadValue(high, "a number (the upper limit)")) return false;
        // Equal limits are refused too: 12..12 is no band.
        if (!(*high > *low)) return Fail(highAt, "an upper limit above the lower one");
        rule.low = *low;
        rule.high = *high;
        return true;
    }

    // A number with an optional unit of the rule's quantity after it.
    bool ReadValue(std::optional<double>& value, std::string_view expected)
    {
        SkipSpace();
        const std::size_t numberAt = at_;
        value = Number();
        if (!value) {
            if (at_ < text_.size() && text_[at_] == ',')
                return Fail(at_, "a number with '.' as the decimal mark, not ','");
            return Fail(numberAt, std::string(expected));
        }
        // In "voltage<10,5" Number() stops after 10. Caught here, the comma at character 11 is
        // explained as a decimal mark; otherwise the caller would just report an unexpected
        // character.
        if (at_ + 1 < text_.size() && text_[at_] == ',' && IsDigit(text_[at_ + 1]))
            return Fail(at_, "a number with '.' as the decimal mark, not ','");
        // Remembered so that a following word that is no unit can be given back: in "voltage<10
        // for 5s" the word 'for' is read here, then read again by the clause loop.
        const std::size_t afterNumber = at_;
        SkipSpace();
        const std::size_t unitAt = at_;
        const std::string_view unit = Word();
        if (unit.empty() || !IsUnitWord(unit)) {
            at_ = afterNumber;  // a keyword or something else: not ours to judge here
            return true;
        }
        if (!SameWord(unit, unit_))
            return Fail(unitAt, "the unit " + std::string(unit_) + " of " + std::string(name_) + ", or none");
        return true;
    }

    // The suffix must touch the number, as no space is skipped between them. A bare number counts
    // as seconds.
    bool ReadHold(std::chrono::milliseconds& hold)
    {
        SkipSpace();
        const std::size_t holdAt = at_;
        constexpr std::string_view expected = "a duration such as 5s, 500ms, 2m or 1h";
        const auto number = Number();
        if (!number || *number < 0) {
            if (at_ < text_.size() && text_[at_] == ',')
                return Fail(at_, "a number with '.' as the decimal mark, not ','");
            return Fail(holdAt, std::string(expected));
        }
        const std::size_t suffixAt = at_;
        const std::string_view suffix = Word();
        double seconds = *number;
        if (suffix.empty() || SameWord(suffix, "s")) {
        } else if (SameWord(suffix, "ms")) {
            seconds /= 1000;
        } else if (SameWord(suffix, "m") || SameWord(suffix, "min")) {
            seconds *= 60;
        } else if (SameWord(suffix, "h")) {
            seconds *= 3600;
        } else {
            return Fail(suffixAt, "a unit of time: ms, s, m or h");
        }
        // Checked before the conversion to whole milliseconds, so a huge number never reaches
        // llround.
        if (seconds <= 0 || seconds > kMaxHoldSeconds) return Fail(holdAt, "a duration above zero and up to 7 days");
        hold = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
        // A positive duration can still round to nothing: 0.4ms becomes 0.
        if (hold.count() == 0) return Fail(holdAt, "a duration of at least 1ms");
        return true;
    }

    // Needs at least one action after the colon and reads to the end of the text. Repeating an
    // action changes nothing.
    bool ReadActions(AlarmRule& rule)
    {
        constexpr std::string_view expected = "an action: event, stop or sound";
        bool any = false;
        for (;;) {
            SkipSpace();
            // Actions are parted by spaces or by one comma. After a comma the end of the text is
            // not accepted, so "stop," fails for want of an action.
            if (any && at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                SkipSpace();
            } else if (any && at_ >= text_.size()) {
                return true;
            }
            const std::size_t actionAt = at_;
            const std::string_view action = Word();
            // Sets no flag, so "event stop" and "stop" give equal rules.
            if (SameWord(action, "event")) {
            } else if (SameWord(action, "stop")) {
                rule.stop = true;
            } else if (SameWord(action, "sound")) {
                rule.sound = true;
            } else {
                return Fail(actionAt, std::string(expected));
            }
            any = true;
        }
    }

    // An optional sign, digits, and optionally "." and more digits. Empty (and nothing taken)
    // when there is none.
    std::optional<double> Number()
    {
        // The cursor moves only once the whole number has been converted; until then a local index
        // looks ahead.
        std::size_t end = at_;
        if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
        const std::size_t digitsAt = end;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
        if (end == digitsAt) return std::nullopt;
        // A point is taken only with a digit behind it. In "1..20" the number is therefore 1, and
        // the two points are left for ReadCondition.
        if (end + 1 < text_.size() && text_[end] == '.' && IsDigit(text_[end + 1])) {
            ++end;
            while (end < text_.size() && IsDigit(text_[end])) ++end;
        }
        std::string_view digits = text_.substr(at_, end - at_);
        // std::from_chars takes a leading minus but not a plus.
        if (digits.front() == '+') digits.remove_prefix(1);
        double value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        at_ = end;
        return value;
    }

    std::string_view Word()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsLetter(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    void SkipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    // Turns the zero-based index into a position counted from 1, and returns false so that callers
    // can fail in one statement.
    bool Fail(std::size_t at, std::string expected)
    {
        error_.position = at + 1;
        error_.expected = std::move(expected);
        return false;
    }

    // Not owned: the caller's text must outlive the reader. The error text is a string of its own
    // and may be kept longer.
    std::string_view text_;
    std::size_t at_ = 0;
    std::string_view unit_;
    std::string_view name_;
    RuleError error_;
};

// Picks the largest unit that divides the hold evenly: 7200000 ms gives 2h, 90000 gives 90s, 1500
// gives 1500ms. Zero would give 0h, which ReadHold refuses, so Text() calls this only for a hold
// above zero.
std::string HoldText(std::chrono::milliseconds hold)
{
    const long long ms = hold.count();
    if (ms % 1000 != 0) return std::to_string(ms) + "ms";
    const long long s = ms / 1000;
    if (s % 3600 == 0) return std::to_string(s / 3600) + "h";
    if (s % 60 == 0) return std::to_string(s / 60) + "m";
    return std::to_string(s) + "s";
}

}  // namespace

// Negative zero becomes plain zero first, or it would be written as -0.
std::string NumberText(double value)
{
    // The shortest digits that read back to the same number, and never an exponent, which rules
    // do not take.
    if (value == 0) value = 0;
    // Fixed notation of a finite double in its shortest digits stays under 330 characters, even
    // for the tiniest values.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

std::string_view QuantityName(Quantity quantity)
{
    for (const auto& q : kQuantities)
        if (q.quantity == quantity) return q.name;
    return {};
}

std::string_view QuantityUnit(Quantity quantity)
{
    for (const auto& q : kQuantities)
        if (q.quantity == quantity) return q.unit;
    return {};
}

std::string AlarmRule::Text() const
{
    std::string text(QuantityName(quantity));
    switch (condition) {
    case Condition::Below: text += "<" + NumberText(low); break;
    case Condition::Above: text += ">" + NumberText(high); break;
    case Condition::Outside: text += " outside " + NumberText(low) + ".." + NumberText(high); break;
    case Condition::Inside: text += " inside " + NumberText(low) + ".." + NumberText(high); break;
    case Condition::NoData: break;
    }
    if (hold.count() > 0) text += " for " + HoldText(hold);
    if (hysteresis > 0) text += " hysteresis " + NumberText(hysteresis);
    // The event is always written: it is named only when nothing else is done.
    text += stop || sound ? ":" : ": event";
    if (stop) text += " stop";
    if (sound) text += " sound";
    return text;
}

std::string RuleError::Message() const
{
    return "at character " + std::to_string(position) + ": expected " + expected;
}

ParsedRule ParseRule(std::string_view text) { return RuleReader(text).Read(); }
