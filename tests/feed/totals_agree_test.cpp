// One stream of readings through one pipeline, with every consumer of charge and energy on it:
// the recording's rows, the statistics, the alarms' totals, the MQTT state (through a real
// mosquitto), the Prometheus counters and the capacity summary show the same Ah and Wh for the
// same reading, and the same as the trapezoid of the readings themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarms/capacity_summary.h"
#include "alarms/evaluator.h"
#include "feed/metrics_endpoint.h"
#include "feed/mqtt_feed.h"
#include "platform/posix/output_file.h"
#include "reading/reading_value.h"
#include "record/integrator.h"
#include "record/pipeline.h"
#include "record/recorder.h"
#include "record/row_format.h"
#include "record/statistics.h"
#include "tests/support/broker.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

std::string Text(double value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

std::vector<std::string> Fields(const std::string& line, char separator = ',')
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == separator) fields.emplace_back();
        else fields.back().push_back(c);
    }
    return fields;
}

// The text of a JSON field that is a number: `"name":TEXT`.
std::string JsonNumber(const std::string& payload, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const auto at = payload.find(key);
    if (at == std::string::npos) return "(missing)";
    const auto from = at + key.size();
    return payload.substr(from, payload.find_first_of(",}", from) - from);
}

// The value of a metric's line in the Prometheus text, or none.
std::optional<double> Metric(const std::string& text, const std::string& name)
{
    const auto at = text.find("\n" + name + "{");
    if (at == std::string::npos) return std::nullopt;
    const auto space = text.find("} ", at);
    return std::stod(text.substr(space + 2, text.find('\n', space) - space - 2));
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

struct Step {
    double seconds;
    const char* voltage;
    const char* current;
    bool loseLineBefore = false;
};

TEST(Totals, EveryConsumerShowsTheSameChargeAndEnergyForTheSameReading)
{
    const Step stream[] = {
        {0.0, "12,00", "1,000"},
        {0.5, "12,10", "1,100"},
        {1.0, "12,20", "1,200"},
        {1.0, "12,30", "1,300"},  // the clock did not advance
        {1.5, "--,--", "1,000"},  // not a number
        {2.0, "12,00", "0,900", true},  // the first after a lost line
        {2.5, "11,90", "0,950"},
        {6.0, "11,80", "1,000"},  // after a gap over MaxGap
        {6.5, "11,70", "1,050"},
        {7.0, "11,60", "1,100"},
        {7.5, "11,50", "0,000"},  // no resistance at zero current
        {8.0, "11,40", "2,000"},
    };
    const std::size_t count = std::size(stream);

    RunFolder folder(false);
    Broker broker(BrokerConfig(folder.Path()));
    MqttListener listener(broker.Port(), "kestrov/m1/state");

    const steady_clock::time_point start = steady_clock::now();
    const system_clock::time_point wall = system_clock::now();
    auto at = [&](double seconds) { return start + duration_cast<steady_clock::duration>(duration<double>(seconds)); };
    auto wallAt = [&](double seconds) { return wall + duration_cast<system_clock::duration>(duration<double>(seconds)); };

    OutputFile file;
    std::string error;
    const std::string name = CreateRecordingFile(folder.Path(), wall, RecordFormat::Csv, file, error);
    ASSERT_EQ(error, "");
    ReadingRecorder recorder(std::move(file), name, RecordFormat::Csv, start);
    ReadingStatistics statistics;
    statistics.Reset(start);
    AlarmEvaluator evaluator({}, start);
    FeedSettings settings;
    settings.broker = {false, "127.0.0.1", broker.Port()};
    settings.meterId = "m1";
    settings.interval = 0ms;  // every reading is a state
    MqttFeed feed(settings);
    feed.SetStart(start);
    ASSERT_TRUE(WaitUntil([&] { return feed.Status().state == FeedState::Publishing; }));
    MetricsEndpoint metrics("127.0.0.1:0", "m1");

    // What the statistics and the alarms hold right after each reading.
    std::vector<double> statisticsAh, statisticsWh, alarmsAh, alarmsWh;
    FunctionSubscriber after([&](const TimedReading& reading) {
        const StatisticsSnapshot snapshot = statistics.Snapshot(reading.received);
        statisticsAh.push_back(snapshot.ampereHours);
        statisticsWh.push_back(snapshot.wattHours);
        alarmsAh.push_back(evaluator.Totals().ampereHours);
        alarmsWh.push_back(evaluator.Totals().wattHours);
    });

    ReadingPipeline pipeline;
    for (ReadingSubscriber* subscriber : std::initializer_list<ReadingSubscriber*>{
             &recorder, &statistics, &evaluator, &feed, &metrics, &after})
        pipeline.Subscribe(*subscriber);

    // The trapezoid of the readings themselves, as a fresh integrator adds it.
    ChargeIntegrator reference;
    std::vector<double> expectedAh, expectedWh;
    bool gap = false;
    for (const Step& step : stream) {
        if (step.loseLineBefore) {
            pipeline.LineLost();
            pipeline.LineBack();
            gap = true;
        }
        pipeline.Publish(TimedReading{step.voltage, step.current, at(step.seconds), wallAt(step.seconds)});
        const ReadingNumbers numbers = NumbersOf(step.voltage, step.current);
        if (numbers.watts) {
            reference.Add(at(step.seconds), *numbers.amperes, *numbers.watts, gap);
            gap = false;
        }
        expectedAh.push_back(reference.AmpereHours());
        expectedWh.push_back(reference.WattHours());
    }
    recorder.Stop();
    ASSERT_GT(expectedAh.back(), 0);

    // The recording's rows.
    const std::vector<std::string> lines = Fields(ReadWholeFile(name), '\n');
    ASSERT_EQ(lines.size(), count + 2) << "the header, a row per reading and the last line end";
    // The feed's states, every one of them.
    ASSERT_TRUE(listener.WaitFor([&](auto& m) { return m.size() >= count; })) << listener.Messages().size();
    const auto states = listener.Messages();
    ASSERT_EQ(states.size(), count);
    ASSERT_EQ(statisticsAh.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("reading " + std::to_string(i) + " at " + std::to_string(stream[i].seconds) + " s");
        const std::vector<std::string> row = Fields(lines[i + 1]);
        ASSERT_EQ(row.size(), 8u) << lines[i + 1];
        EXPECT_EQ(row[6], Text(expectedAh[i]));
        EXPECT_EQ(row[7], Text(expectedWh[i]));
        EXPECT_EQ(JsonNumber(states[i].payload, "charge_Ah"), row[6]) << states[i].payload;
        EXPECT_EQ(JsonNumber(states[i].payload, "energy_Wh"), row[7]) << states[i].payload;
        EXPECT_EQ(statisticsAh[i], expectedAh[i]);
        EXPECT_EQ(statisticsWh[i], expectedWh[i]);
        EXPECT_EQ(alarmsAh[i], expectedAh[i]);
        EXPECT_EQ(alarmsWh[i], expectedWh[i]);
    }

    // The counters go in coulombs and joules, printed by the metrics library.
    const std::string text = Output("curl -sf http://127.0.0.1:" + std::to_string(metrics.Port()) + "/metrics");
    const auto coulombs = Metric(text, "kestrov_charge_coulombs_total");
    const auto joules = Metric(text, "kestrov_energy_joules_total");
    ASSERT_TRUE(coulombs && joules) << text;
    EXPECT_NEAR(*coulombs, expectedAh.back() * 3600, 1e-9 * expectedAh.back() * 3600);
    EXPECT_NEAR(*joules, expectedWh.back() * 3600, 1e-9 * expectedWh.back() * 3600);

    // The capacity summary of the run: the last row's figures.
    const RunResult result = MakeRunResult(std::nullopt, evaluator.Totals(), start, wall, at(8.0), wallAt(8.0),
                                           "interrupted");
    const std::vector<std::string> summary = Fields(SummaryRow(result));
    ASSERT_GE(summary.size(), 5u);
    EXPECT_EQ(summary[3], Fields(lines[count])[6]);
    EXPECT_EQ(summary[4], Fields(lines[count])[7]);
    feed.Stop();
}

}  // namespace
