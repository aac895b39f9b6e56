// Charge, energy and statistics from a clock the test controls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <vector>

#include "record/integrator.h"
#include "record/pipeline.h"
#include "record/statistics.h"

namespace {

using namespace std::chrono;
using Time = steady_clock::time_point;

// The cast from floating seconds is explicit because the clock counts in whole ticks, and it cuts
// off any fraction of a tick. Whole seconds convert exactly, so a test can sit right on the 2 s
// limit, while a time such as 1.3 s may be off by less than a tick.
Time At(double seconds) { return Time(duration_cast<steady_clock::duration>(duration<double>(seconds))); }

// The wall-clock time stays at its epoch, since the spans here are taken from the steady receive
// time alone.
TimedReading Reading(const char* voltage, const char* current, double seconds)
{
    return {voltage, current, At(seconds), system_clock::time_point()};
}

TEST(Integrator, OneHourAtTwoAmperesAndTenVolts)
{
    // Readings at an uneven pace, as a serial line delivers them: 0.4 to 1.2 s apart.
    ChargeIntegrator integrator;
    // Every step is shorter than the 2 s limit, so no span is dropped as a gap. The cap at 3600
    // keeps the last step from running past the hour, and the Add after the loop closes that last
    // span.
    double t = 0;
    for (int i = 0; t < 3600; ++i) {
        integrator.Add(At(t), 2.000, 20.00);
        t = std::min(3600.0, t + 0.4 + 0.1 * (i % 9));
    }
    integrator.Add(At(3600), 2.000, 20.00);
    EXPECT_NEAR(integrator.AmpereHours(), 2.000, 2.000 * 0.001);
    EXPECT_NEAR(integrator.WattHours(), 20.00, 20.00 * 0.001);
}

TEST(Integrator, TrapezoidsAndGaps)
{
    // The gap flag defaults to false, so only the lost-line case has to spell it out.
    struct Step {
        double seconds, amperes;
        bool afterGap = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double ampereSeconds;
    };
    // Worked sums: the ramp gives (0 + 4) / 2 * 2 s = 4 As. At the same instant the later reading
    // becomes the start of the next span, so 9 A for 1 s gives 9, not the 5 that a start at 1 A
    // would give. The lost line drops only the 0.3 s before the flagged reading, leaving 5 + 5.
    const Case cases[] = {
        {"one reading integrates nothing", {{0, 5}}, 0},
        {"a ramp is a trapezoid", {{0, 0}, {2, 4}}, 4},
        {"exactly 2 s is integrated", {{0, 1}, {2, 1}}, 2},
        {"a 5 s gap adds nothing", {{0, 1}, {1, 1}, {6, 1}, {7, 1}}, 2},
        {"just over 2 s adds nothing", {{0, 3}, {2.001, 3}}, 0},
        {"a reading at the same instant adds nothing", {{0, 1}, {0, 9}, {1, 9}}, 9},
        {"a lost line adds nothing, however short", {{0, 5}, {1, 5}, {1.3, 5, true}, {2.3, 5}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeIntegrator integrator;
        // Watts are ten times the amperes, a constant 10 V, so the energy must come out as ten
        // times the charge.
        for (const Step& s : c.steps) integrator.Add(At(s.seconds), s.amperes, 10 * s.amperes, s.afterGap);
        EXPECT_NEAR(integrator.AmpereHours() * 3600, c.ampereSeconds, 1e-9);
        EXPECT_NEAR(integrator.WattHours() * 3600, 10 * c.ampereSeconds, 1e-9);
    }
}

TEST(ChargeSteps, StepsAddUpToWhatTheIntegratorCounts)
{
    struct Step {
        double seconds;
        const char* voltage;
        const char* current;
        bool afterGap = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double ampereSeconds;
        // False only where the two must differ: the loop below hands the integrator no reading
        // without numbers, so it never sees a gap flag carried by one. In that case it would join
        // 0 s to 1.5 s and reach 2.5 As, where the steps give 1 As.
        bool asTheIntegrator = true;  // the same bits as a ChargeIntegrator fed the readings with numbers
    };
    const Case cases[] = {
        {"a ramp is a trapezoid", {{0, "10", "0"}, {2, "10", "4"}}, 4},
        {"a 5 s gap adds nothing", {{0, "10", "1"}, {1, "10", "1"}, {6, "10", "1"}, {7, "10", "1"}}, 2},
        {"a reading at the same instant adds nothing", {{0, "10", "1"}, {0, "10", "9"}, {1, "10", "9"}}, 9},
        {"a lost line adds nothing", {{0, "10", "5"}, {1, "10", "5"}, {1.3, "10", "5", true}, {2.3, "10", "5"}}, 10},
        {"a text that is not a number is skipped over", {{0, "10", "1"}, {0.5, "--,--", "1"}, {1, "10", "1"}}, 1},
        {"a lost line ends the span even when the first reading back is not a number",
         {{0, "10", "1"}, {1, "--,--", "1", true}, {1.5, "10", "1"}, {2.5, "10", "1"}},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeSteps steps;
        ChargeTotal total;
        ChargeIntegrator integrator;
        for (const Step& s : c.steps) {
            TimedReading reading = Reading(s.voltage, s.current, s.seconds);
            reading.afterGap = s.afterGap;
            // Measure has to run before the total takes the reading, because the total adds up the
            // steps that Measure works out. Even a text that is no number is expected to come back
            // marked as stepped.
            steps.Measure(reading);
            EXPECT_TRUE(reading.stepped);
            total.Add(reading);
            if (reading.HasNumbers()) integrator.Add(reading.received, *reading.amperes, *reading.watts, s.afterGap);
        }
        EXPECT_NEAR(total.AmpereHours() * 3600, c.ampereSeconds, 1e-9);
        EXPECT_NEAR(total.WattHours() * 3600, 10 * c.ampereSeconds, 1e-9);
        if (c.asTheIntegrator) {
            // Compared exactly, not nearly: both ways must do the same arithmetic in the same
            // order.
            EXPECT_EQ(total.AmpereHours(), integrator.AmpereHours());
            EXPECT_EQ(total.WattHours(), integrator.WattHours());
        }
    }
}

TEST(ChargeSteps, ATotalCountsNothingForItsFirstReadingWithNumbers)
{
    ChargeSteps steps;
    ChargeTotal total;
    // 1 A each second; the total starts at the second reading, the first with numbers it sees
    // after a text that is none.
    const TimedReading readings[] = {Reading("10", "1", 0), Reading("--,--", "1", 0.5), Reading("10", "1", 1),
                                     Reading("10", "1", 2), Reading("10", "1", 3)};
    std::vector<TimedReading> stepped(std::begin(readings), std::end(readings));
    // All readings are measured first, so the one at 1 s already carries 1 As from the span that
    // began at 0 s, before the total started. The total must leave that step out and count only
    // the two after it.
    for (TimedReading& reading : stepped) steps.Measure(reading);
    for (std::size_t i = 1; i < stepped.size(); ++i) total.Add(stepped[i]);
    EXPECT_NEAR(total.AmpereHours() * 3600, 2, 1e-12);
    total.Reset();
    EXPECT_EQ(total.AmpereHours(), 0);
    // This reading carries a step of 1 As and was counted before the reset; now it only marks the
    // new start.
    total.Add(stepped[4]);
    EXPECT_EQ(total.AmpereHours(), 0) << "the first after a reset counts nothing";
}

TEST(ChargeSteps, APipelineHandedReadingsOnKeepsTheirSteps)
{
    // As kestrov-log's run: the readings go on to a second pipeline from the third one on.
    ReadingPipeline first;
    ReadingPipeline run;
    std::vector<double> sent, received;
    int seen = 0;
    // The step is noted before the reading goes on, so both lists can be compared from the third
    // reading. If the second pipeline measured afresh, its first reading would have no predecessor
    // and lose its step; instead it keeps (2 + 1) / 2 * 0.5 s = 0.75 As.
    FunctionSubscriber gate([&](const TimedReading& reading) {
        sent.push_back(reading.ampereSeconds);
        if (++seen >= 3) run.Publish(reading);
    });
    FunctionSubscriber taker([&](const TimedReading& reading) { received.push_back(reading.ampereSeconds); });
    first.Subscribe(gate);
    run.Subscribe(taker);
    for (int i = 0; i < 5; ++i) first.Publish(Reading("10", i % 2 ? "1" : "2", i * 0.5));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received, std::vector<double>(sent.begin() + 2, sent.end()));
    EXPECT_NEAR(received[0], 0.75, 1e-12);
}

TEST(Integrator, ResetStartsAfresh)
{
    ChargeIntegrator integrator;
    integrator.Add(At(0), 1, 1);
    integrator.Add(At(1), 1, 1);
    integrator.Reset();
    // Only 0.5 s after the last reading, well inside the 2 s limit, so a previous point that
    // survived the reset would show up here as 0.5 As.
    integrator.Add(At(1.5), 1, 1);
    EXPECT_EQ(integrator.AmpereHours(), 0);
    integrator.Add(At(2.5), 1, 1);
    EXPECT_NEAR(integrator.AmpereHours() * 3600, 1, 1e-12);
}

TEST(Statistics, MinimumAverageMaximumOverAKnownSequence)
{
    ReadingStatistics statistics;
    statistics.Reset(At(100));
    // Watts: 12.00, 10.00, 15.00 (average 12.333...); one text that is no number is left out.
    ChargeSteps steps;
    // Each reading is copied because the elements of an initializer list are const and Measure
    // writes to the reading.
    for (TimedReading reading : {Reading("12,00", "1,000", 101), Reading("10.00", "1.000", 102),
                                 Reading("+-,.1", "1.000", 102.5), Reading("7.50", "2.000", 103)}) {
        steps.Measure(reading);
        statistics.TakeReading(reading);
    }
    // Running time counts from the reset at 100 s, not from the first reading at 101 s, and 3725.9
    // s is cut to 1 h 2 min 5 s. The charge does not grow with it: it ends at the last reading.
    const StatisticsSnapshot s = statistics.Snapshot(At(100 + 3725.9));
    EXPECT_EQ(s.readings, 3u);
    EXPECT_EQ(ClockText(s.running), "01:02:05");
    EXPECT_DOUBLE_EQ(s.volts.minimum, 7.5);
    EXPECT_NEAR(s.volts.average, 29.5 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(s.volts.maximum, 12);
    EXPECT_DOUBLE_EQ(s.amperes.minimum, 1);
    EXPECT_NEAR(s.amperes.average, 4.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(s.amperes.maximum, 2);
    EXPECT_DOUBLE_EQ(s.watts.minimum, 10);
    EXPECT_NEAR(s.watts.average, 37.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(s.watts.maximum, 15);
    // 1 s at 1 A, then 1 s from 1 A to 2 A: 2.5 As; 11 Ws + 12.5 Ws.
    EXPECT_NEAR(s.ampereHours * 3600, 2.5, 1e-9);
    EXPECT_NEAR(s.wattHours * 3600, 23.5, 1e-9);

    statistics.Reset(At(200));
    const StatisticsSnapshot fresh = statistics.Snapshot(At(201));
    EXPECT_EQ(fresh.readings, 0u);
    EXPECT_EQ(fresh.ampereHours, 0);
    EXPECT_EQ(fresh.volts.maximum, 0);
    EXPECT_EQ(ClockText(fresh.running), "00:00:01");

    // Unlike Reset, which starts the running time at the given moment, Clear leaves no start at
    // all, so a later snapshot shows zero.
    statistics.Clear();
    EXPECT_EQ(statistics.Snapshot(At(300)).running, steady_clock::duration::zero());
}

TEST(Statistics, ClockTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions of a second are dropped, hours grow past two digits instead of wrapping (360061 s
    // is 100:01:01), and a negative time shows as zero.
    const Case cases[] = {{0, "00:00:00"}, {59.999, "00:00:59"}, {3600, "01:00:00"}, {360000 + 61, "100:01:01"}, {-5, "00:00:00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClockText(duration_cast<steady_clock::duration>(duration<double>(c.seconds))), c.text) << c.seconds;
    }
    // Statistics that were never reset have no start either, so their running time is zero, not 50
    // s.
    EXPECT_EQ(ReadingStatistics().Snapshot(At(50)).running, steady_clock::duration::zero());
}

}  // namespace
