// The alarms against readings on a test clock: a hold time ignores a shorter spike and fires on a
// longer one, hysteresis keeps one alarm for a wobbling value, nodata fires on silence and clears
// on the next reading, and a stop carries the totals of the moment its condition began to hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarms/evaluator.h"
#include "record/integrator.h"

namespace {

using namespace std::chrono;

const steady_clock::time_point T0{};
const system_clock::time_point W0 = system_clock::time_point{} + hours(24 * 365 * 56);

struct Seen {
    AlarmEventKind kind;
    std::size_t rule;
    std::optional<double> value;
    milliseconds at;
    RunTotals totals;
};

class Events : public AlarmListener {
public:
    void AlarmHappened(const AlarmEvent& event) override
    {
        seen.push_back({event.kind, event.rule, event.value, duration_cast<milliseconds>(event.when - T0), event.totals});
    }
    std::vector<AlarmEventKind> Kinds() const
    {
        std::vector<AlarmEventKind> kinds;
        for (const Seen& s : seen) kinds.push_back(s.kind);
        return kinds;
    }
    std::vector<Seen> seen;
};

AlarmRule Parsed(const char* text)
{
    const ParsedRule parsed = ParseRule(text);
    EXPECT_TRUE(parsed.rule) << text << ": " << parsed.error.Message();
    return parsed.rule.value_or(AlarmRule{});
}

TimedReading At(milliseconds at, const char* voltage, const char* current)
{
    return {voltage, current, T0 + at, W0 + at};
}

struct Fixture {
    explicit Fixture(std::vector<const char*> texts)
    {
        std::vector<AlarmRule> rules;
        for (const char* text : texts) rules.push_back(Parsed(text));
        evaluator = std::make_unique<AlarmEvaluator>(rules, T0);
        evaluator->AddListener(events);
    }
    // One reading a second from `from` on, of these voltages at 1 A.
    void Volts(seconds from, std::vector<const char*> volts)
    {
        for (const char* v : volts) Take(At(from++, v, "1.000"));
    }
    // Hands `reading` on with its charge and energy step, as the pipeline does.
    void Take(TimedReading reading)
    {
        steps.Measure(reading);
        evaluator->TakeReading(reading);
    }
    ChargeSteps steps;
    Events events;
    std::unique_ptr<AlarmEvaluator> evaluator;
};

using K = AlarmEventKind;

TEST(Evaluator, HoldTimeIgnoresAShorterSpikeAndFiresOnALongerOne)
{
    Fixture f({"voltage<10.5 for 5s"});
    f.Volts(0s, {"12.00", "12.00", "10.00", "10.00", "10.00", "10.00", "12.00"});  // 4 s below
    EXPECT_TRUE(f.events.seen.empty());
    f.Volts(10s, {"10.00", "10.20", "10.40", "10.10", "10.30"});  // 4 s below so far
    EXPECT_TRUE(f.events.seen.empty());
    f.Volts(15s, {"10.25", "10.00"});
    ASSERT_EQ(f.events.Kinds(), std::vector<K>{K::AlarmOn});
    EXPECT_EQ(f.events.seen[0].at, 15s);
    EXPECT_EQ(f.events.seen[0].value, 10.25);
    ASSERT_EQ(f.evaluator->ActiveAlarms().size(), 1u);
    EXPECT_EQ(f.evaluator->ActiveAlarms()[0].value, 10.0);
    f.Volts(17s, {"10.60"});
    EXPECT_EQ(f.events.Kinds(), (std::vector<K>{K::AlarmOn, K::AlarmOff}));
    EXPECT_TRUE(f.evaluator->ActiveAlarms().empty());
}

TEST(Evaluator, HysteresisGivesOneAlarmForAWobblingValue)
{
    Fixture f({"current>2.5 hysteresis 0.1", "current>2.5"});
    const char* currents[] = {"2.400", "2.600", "2.450", "2.550", "2.420", "2.600", "2.390", "2.450", "2.600"};
    milliseconds at{0};
    for (const char* a : currents) f.Take(At(at += 250ms, "12.00", a));
    std::vector<std::pair<K, std::size_t>> seen;
    for (const Seen& s : f.events.seen)
        if (s.rule == 0) seen.emplace_back(s.kind, s.rule);
    // With hysteresis: on at 2.6, off only at 2.39, on again at 2.6.
    EXPECT_EQ(seen, (std::vector<std::pair<K, std::size_t>>{{K::AlarmOn, 0}, {K::AlarmOff, 0}, {K::AlarmOn, 0}}));
    // Without it, each crossing is an alarm.
    std::size_t plain = 0;
    for (const Seen& s : f.events.seen) plain += s.rule == 1 && s.kind == K::AlarmOn;
    EXPECT_EQ(plain, 4u);
}

TEST(Evaluator, NodataFiresOnSilenceAndClearsOnTheFirstReading)
{
    Fixture f({"nodata for 10s"});
    f.evaluator->Tick(T0 + 9999ms, W0);
    EXPECT_TRUE(f.events.seen.empty());
    f.evaluator->Tick(T0 + 10s, W0);
    ASSERT_EQ(f.events.Kinds(), std::vector<K>{K::AlarmOn});
    EXPECT_FALSE(f.events.seen[0].value);
    f.evaluator->Tick(T0 + 11s, W0);  // still on: no second alarm
    f.Take(At(12s, "12.00", "1.000"));
    EXPECT_EQ(f.events.Kinds(), (std::vector<K>{K::AlarmOn, K::AlarmOff}));
    EXPECT_EQ(f.events.seen[1].at, 12s);
    f.evaluator->Tick(T0 + 21s, W0);
    EXPECT_EQ(f.events.seen.size(), 2u);
    f.evaluator->Tick(T0 + 22s, W0);
    EXPECT_EQ(f.events.Kinds(), (std::vector<K>{K::AlarmOn, K::AlarmOff, K::AlarmOn}));
}

TEST(Evaluator, StopCarriesTheTotalsOfTheMomentTheConditionBeganToHold)
{
    Fixture f({"voltage<10.5 for 3s: stop", "voltage<10.4: stop"});
    ChargeIntegrator integrator;
    const char* volts[] = {"12.00", "11.50", "10.90", "10.45", "10.44", "10.41", "10.30", "10.20", "10.10", "10.00"};
    double frozenAh = 0, frozenWh = 0;
    milliseconds at{0};
    for (const char* v : volts) {
        at += 500ms;
        const double volt = std::stod(v);
        integrator.Add(T0 + at, 2.0, volt * 2.0);
        if (std::string(v) == "10.45") {  // the first reading below 10.5
            frozenAh = integrator.AmpereHours();
            frozenWh = integrator.WattHours();
        }
        f.Take(At(at, v, "2.000"));
    }
    // The second rule holds at once and stops first; a stop is told once.
    ASSERT_EQ(f.events.Kinds(), (std::vector<K>{K::AlarmOn, K::Stop, K::AlarmOn}));
    EXPECT_EQ(f.events.seen[1].rule, 1u);
    EXPECT_EQ(f.events.seen[1].value, 10.30);
    EXPECT_EQ(f.events.seen[2].rule, 0u);
    EXPECT_EQ(f.events.seen[2].at, 5000ms);  // 10.45 came at 2 s: held 3 s at 5 s

    Fixture g({"voltage<10.5 for 3s: stop"});
    at = 0ms;
    for (const char* v : volts) g.Take(At(at += 500ms, v, "2.000"));
    ASSERT_EQ(g.events.Kinds(), (std::vector<K>{K::AlarmOn, K::Stop}));
    const RunTotals& totals = g.events.seen[1].totals;
    EXPECT_EQ(totals.ampereHours, frozenAh);
    EXPECT_EQ(totals.wattHours, frozenWh);
    EXPECT_EQ(totals.readings, 4u);
    EXPECT_EQ(totals.minVolts, 10.45);
    EXPECT_DOUBLE_EQ(totals.MeanVolts(), (12.0 + 11.5 + 10.9 + 10.45) / 4);
    EXPECT_EQ(totals.last, T0 + 2000ms);
}

TEST(Evaluator, ALostLineIsAGapNotAHold)
{
    Fixture f({"voltage<10.5 for 3s: stop"});
    f.Volts(0s, {"10.00", "10.00"});
    f.evaluator->LineChanged(LineChange::Lost, T0 + 2s, W0);
    f.evaluator->LineChanged(LineChange::Back, T0 + 30s, W0);
    TimedReading after = At(31s, "10.00", "1.000");
    after.afterGap = true;
    f.Take(after);
    f.Volts(32s, {"10.00", "10.00"});
    EXPECT_EQ(f.events.Kinds(), (std::vector<K>{K::MeterLost, K::MeterBack}));
    f.Volts(34s, {"10.00"});
    EXPECT_EQ(f.events.Kinds(), (std::vector<K>{K::MeterLost, K::MeterBack, K::AlarmOn, K::Stop}));
    EXPECT_EQ(f.events.seen[2].at, 34s);
}

struct QuantityCase {
    const char* rule;
    const char* voltage;
    const char* current;
    bool fires;
};

TEST(Evaluator, EachQuantityAndCondition)
{
    const QuantityCase cases[] = {
        {"power>15", "12,34", "1,234", true},  // 15.22756 W, comma readings
        {"power>15.3", "12.34", "1.234", false},
        {"resistance<10.1", "12.34", "1.234", true},  // 10 ohm
        {"resistance<10.1", "12.34", "0.000", false},  // no resistance at zero current
        {"current outside 0..1", "12.00", "-0.010", true},
        {"current outside 0..1", "12.00", "0.500", false},
        {"voltage inside 11.5..12.5", "12.00", "0.100", true},
        {"voltage inside 11.5..12.5", "12.60", "0.100", false},
        {"voltage>1", "--.--", "1.000", false},  // not a number: nothing to compare
        {"charge>0", "12.00", "1.000", true},  // integrated over the two readings
        {"energy>0.0034", "12.00", "1.000", false},  // 12 W for 1 s is 0.00333 Wh
    };
    for (const QuantityCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Fixture f({c.rule});
        f.Take(At(0s, c.voltage, c.current));
        f.Take(At(1s, c.voltage, c.current));
        EXPECT_EQ(!f.events.seen.empty(), c.fires);
    }
}

}  // namespace
