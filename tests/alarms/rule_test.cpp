// Alarm rules as written: every form reads to the rule meant and writes back to a text that reads
// to the same rule; a rule that does not read names the character and what belonged there.
#include <gtest/gtest.h>

#include <string>

#include "alarms/rule.h"

namespace {

using std::chrono::milliseconds;

// Builds the rule a case expects. Below keeps its single limit in low and Above in high, and the
// cases pass 0 for the one not used: voltage<10.5 has low 10.5 and high 0. A hold of {} is zero
// milliseconds, which stands for a rule without "for".
AlarmRule Rule(Quantity quantity, Condition condition, double low, double high, milliseconds hold = {},
               double hysteresis = 0, bool stop = false, bool sound = false)
{
    AlarmRule rule;
    rule.quantity = quantity;
    rule.condition = condition;
    rule.low = low;
    rule.high = high;
    rule.hold = hold;
    rule.hysteresis = hysteresis;
    rule.stop = stop;
    rule.sound = sound;
    return rule;
}

// One accepted text, the rule it must read to, and the exact text that rule must be written as.
struct GoodCase {
    const char* name;
    const char* text;
    AlarmRule rule;
    // Compared as a whole: units are dropped, "for" comes before "hysteresis", actions are
    // separated by a space, and "event" is written out when the rule has no other action.
    const char* canonical;
};

// Takes each text through read, write and read again. The second reading must give the same rule
// as the first, so a text the writer makes can stand in for the one the user typed.
TEST(Rule, EveryFormReadsAndWritesBack)
{
    using Q = Quantity;
    using C = Condition;
    // The hold is kept in milliseconds and written back in a unit that needs no fraction: 1.5h is
    // 5400000 ms, which is not a whole number of hours but is 90m, while 500ms stays as it is. The
    // band 11..14 is 3 wide, so outside accepts a hysteresis of exactly 1.5, and inside accepts
    // even 5.
    const GoodCase cases[] = {
        {"below with hold and stop", "voltage<10.5 for 5s: stop",
         Rule(Q::Voltage, C::Below, 10.5, 0, milliseconds(5000), 0, true), "voltage<10.5 for 5s: stop"},
        {"above with hysteresis", "current>2.5 hysteresis 0.1: event",
         Rule(Q::Current, C::Above, 0, 2.5, {}, 0.1), "current>2.5 hysteresis 0.1: event"},
        {"nodata", "nodata for 10s: event", Rule(Q::NoData, C::NoData, 0, 0, milliseconds(10000)),
         "nodata for 10s: event"},
        {"outside with units", "power outside 1W..20 W", Rule(Q::Power, C::Outside, 1, 20),
         "power outside 1..20: event"},
        {"inside", "resistance inside 4.7..5.3ohm: sound", Rule(Q::Resistance, C::Inside, 4.7, 5.3, {}, 0, false, true),
         "resistance inside 4.7..5.3: sound"},
        {"charge in Ah", "charge>2Ah: stop, sound", Rule(Q::Charge, C::Above, 0, 2, {}, 0, true, true),
         "charge>2: stop sound"},
        {"energy in Wh, no actions", "energy > 10.25 Wh", Rule(Q::Energy, C::Above, 0, 10.25), "energy>10.25: event"},
        {"unit before for and hysteresis", "current>2.5A for 500ms hysteresis 0.05A",
         Rule(Q::Current, C::Above, 0, 2.5, milliseconds(500), 0.05), "current>2.5 for 500ms hysteresis 0.05: event"},
        {"hysteresis before for", "voltage<11 hysteresis 0.2 for 2m",
         Rule(Q::Voltage, C::Below, 11, 0, milliseconds(120000), 0.2), "voltage<11 for 2m hysteresis 0.2: event"},
        {"hours, fractions", "nodata for 1.5h", Rule(Q::NoData, C::NoData, 0, 0, milliseconds(5400000)),
         "nodata for 90m: event"},
        {"bare seconds, signs", "current<-0.5 for 3", Rule(Q::Current, C::Below, -0.5, 0, milliseconds(3000)),
         "current<-0.5 for 3s: event"},
        {"letter case and spaces", "  VOLTAGE  <  12.0 v  FOR 1S :  STOP  ",
         Rule(Q::Voltage, C::Below, 12, 0, milliseconds(1000), 0, true), "voltage<12 for 1s: stop"},
        {"small limit without exponent", "current>0.00001", Rule(Q::Current, C::Above, 0, 0.00001),
         "current>0.00001: event"},
        {"hysteresis of half the band", "voltage outside 11..14 hysteresis 1.5",
         Rule(Q::Voltage, C::Outside, 11, 14, {}, 1.5), "voltage outside 11..14 hysteresis 1.5: event"},
        {"inside takes any hysteresis", "voltage inside 11..14 hysteresis 5",
         Rule(Q::Voltage, C::Inside, 11, 14, {}, 5), "voltage inside 11..14 hysteresis 5: event"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedRule parsed = ParseRule(c.text);
        // An assertion, not an expectation, because the lines below dereference the rule.
        ASSERT_TRUE(parsed.rule) << parsed.error.Message();
        EXPECT_EQ(*parsed.rule, c.rule);
        EXPECT_EQ(parsed.rule->Text(), c.canonical);
        // Reads the written form back, which would fail if a number were printed in a way the
        // parser refuses or reads differently.
        const ParsedRule again = ParseRule(parsed.rule->Text());
        ASSERT_TRUE(again.rule) << again.error.Message();
        EXPECT_EQ(*again.rule, c.rule);
    }
}

// One refused text, with the place and the wording its error must give.
struct BadCase {
    const char* name;
    const char* text;
    // Counted from 1. When the text ends too early it is one past the last character: "voltage<"
    // has 8 characters, so the missing number is at 9.
    std::size_t position;
    const char* expected;  // a part of what was expected
};

// Checks that an error points at the offending part itself and not at the start of the rule.
TEST(Rule, RefusalsNameThePositionAndWhatWasExpected)
{
    // The position is that of the value or unit at fault: in "power inside 20..1" it is 18, the
    // upper limit, and in "voltage<10 for 2d" it is 17, the d. 200h is refused because 7 days are
    // 168h. For the band 11.5..14.4 the width is 2.9 and half of it 1.45; neither limit 14.4 nor
    // the width is exact in binary, yet the message must show the short decimals.
    const BadCase cases[] = {
        {"empty", "", 1, "a quantity"},
        {"unknown quantity", "temperature>40", 1, "a quantity"},
        {"no condition", "voltage", 8, "'<', '>', 'outside' or 'inside'"},
        {"unknown condition", "voltage = 3", 9, "'<', '>'"},
        {"no number", "voltage<", 9, "a number"},
        {"comma as the mark", "voltage<10,5", 11, "'.' as the decimal mark"},
        {"unit of another quantity", "voltage<10.5A", 13, "the unit V of voltage"},
        {"Ah is not A", "current>2Ah", 10, "the unit A of current"},
        {"outside without ..", "power outside 1 20", 17, "'..'"},
        {"limits the wrong way round", "power inside 20..1", 18, "an upper limit above the lower one"},
        {"hold without a duration", "voltage<10 for", 15, "a duration"},
        {"hold in days", "voltage<10 for 2d", 17, "a unit of time"},
        {"zero hold", "voltage<10 for 0s", 16, "above zero"},
        {"hold past a week", "nodata for 200h", 12, "up to 7 days"},
        {"negative hysteresis", "current>2 hysteresis -0.1", 22, "0 or more"},
        // The alarm would never clear: no value is inside the band by the hysteresis at both ends.
        {"hysteresis over half the band", "voltage outside 11..14 hysteresis 1.6", 35,
         "a hysteresis of at most 1.5, half the width of the band 11..14 (3 wide)"},
        {"half of a band with a binary fraction", "current outside 11.5..14.4 for 2s hysteresis 2A: stop", 46,
         "at most 1.45, half the width of the band 11.5..14.4 (2.9 wide)"},
        {"hysteresis on nodata", "nodata for 5s hysteresis 1", 15, "':' and the actions"},
        {"for twice", "voltage<10 for 5s for 6s", 19, "'hysteresis', ':'"},
        {"nodata without for", "nodata: event", 7, "'for' and how long"},
        {"unknown action", "voltage<10: beep", 13, "an action: event, stop or sound"},
        {"no action after colon", "voltage<10:", 12, "an action"},
        {"trailing comma", "voltage<10: stop,", 18, "an action"},
        {"something after the actions", "voltage<10: stop 5", 18, "an action"},
        {"shell characters", "voltage<10; rm -rf /", 11, "'for', 'hysteresis'"},
        {"too long", "voltage<10 for 5s: stop                                                                                                                                                                                                 ", 201, "at most 200 characters"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedRule parsed = ParseRule(c.text);
        // The streamed text is evaluated only when the assertion fails, that is when there is a
        // rule to write.
        ASSERT_FALSE(parsed.rule) << parsed.rule->Text();
        EXPECT_EQ(parsed.error.position, c.position) << parsed.error.Message();
        // A search for a part, so the rest of the wording may change without touching the case.
        EXPECT_NE(parsed.error.expected.find(c.expected), std::string::npos) << parsed.error.Message();
    }
    // Pins the full sentence once, with the position and the expectation joined.
    EXPECT_EQ(ParseRule("voltage<").error.Message(), "at character 9: expected a number");
}

}  // namespace
