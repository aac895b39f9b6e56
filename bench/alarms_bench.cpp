// What ten alarm rules cost on a full-rate stream (a meter at 115200 baud: 960 readings a second),
// measured side by side in one run: each iteration plays the same stream through the same pipeline
// without and with the alarms (the evaluator and its events file), in alternating order, and the
// CPU time of each is summed apart. Two pipelines:
//   Run      kestrov-log's run: the statistics and the recorder writing its CSV file; process CPU
//            time, so the recorder's and the events file's threads count
//   Publish  the reading side alone: the statistics and the latest texts; the publishing thread's
//            CPU time
// Counters: µs of CPU per 1000 readings without and with, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "alarms/evaluator.h"
#include "alarms/events_file.h"
#include "record/pipeline.h"
#include "record/recorder.h"
#include "record/statistics.h"
#include "tests/support/run_folder.h"

namespace {

constexpr int Readings = 20000;  // some 21 s of the meter
constexpr auto ReadingGap = std::chrono::microseconds(1042);

const char* const Rules[] = {
    "voltage<10.8 for 2s",        "voltage>13.2 hysteresis 0.1", "current>1.7",
    "current<0.3 for 500ms",      "power>20 hysteresis 0.5",     "power outside 2..25",
    "resistance inside 5..8",     "charge>100",                  "energy>1000",
    "nodata for 10s",
};

std::vector<AlarmRule> TenRules()
{
    std::vector<AlarmRule> rules;
    for (const char* text : Rules) rules.push_back(*ParseRule(text).rule);
    return rules;
}

// A supply wandering around 12 V and a load around 1 A, slow enough that the alarms go on and off
// now and then, as on a bench, not on every reading.
std::vector<TimedReading> Stream()
{
    std::vector<TimedReading> stream;
    const auto start = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    for (int i = 0; i < Readings; ++i) {
        char volts[16];
        char amperes[16];
        std::snprintf(volts, sizeof volts, "%05.2f", 12.0 + 1.5 * std::sin(i / 200.0));
        std::snprintf(amperes, sizeof amperes, "%5.3f", 1.0 + 0.8 * std::sin(i / 310.0));
        volts[2] = ',';
        stream.emplace_back(volts, amperes, start + i * ReadingGap,
                            wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(i * ReadingGap));
    }
    return stream;
}

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

OutputFile NewFile(const std::string& name)
{
    std::remove(name.c_str());
    OutputFile file;
    file.CreateNew(name);
    return file;
}

// One pass of the stream; CPU seconds of `clock`.
double RunPass(const std::vector<TimedReading>& stream, bool withAlarms, bool recording, clockid_t clock)
{
    const auto start = stream.front().received;
    ReadingPipeline pipeline;
    ReadingStatistics statistics;
    std::string latestVoltage;
    FunctionSubscriber latest([&](const TimedReading& reading) { latestVoltage = reading.voltage; });
    std::unique_ptr<ReadingRecorder> recorder;
    std::unique_ptr<AlarmEvaluator> alarms;
    std::unique_ptr<EventsFile> events;

    const double before = CpuSeconds(clock);
    statistics.Reset(start);
    pipeline.Subscribe(statistics);
    pipeline.Subscribe(latest);
    if (recording) {
        recorder = std::make_unique<ReadingRecorder>(NewFile("run.csv"), "run.csv", RecordFormat::Csv, start);
        pipeline.Subscribe(*recorder);
    }
    if (withAlarms) {
        alarms = std::make_unique<AlarmEvaluator>(TenRules(), start);
        events = std::make_unique<EventsFile>(NewFile("run.events.csv"), "run.events.csv", start);
        alarms->AddListener(*events);
        pipeline.Subscribe(*alarms);
    }
    for (const TimedReading& reading : stream) {
        pipeline.Publish(reading);
        if (alarms && (&reading - stream.data()) % 240 == 0) alarms->Tick(reading.received, reading.wall);
    }
    if (recorder) recorder->Stop();
    if (events) events->Stop();
    return CpuSeconds(clock) - before;
}

void SideBySide(benchmark::State& state, bool recording, clockid_t clock)
{
    RunFolder folder(false);
    const std::vector<TimedReading> stream = Stream();
    double without = 0;
    double with = 0;
    bool alarmsFirst = false;
    for (auto _ : state) {
        // Alternating, so that a busy spell of the machine falls on both alike.
        if (alarmsFirst) with += RunPass(stream, true, recording, clock);
        without += RunPass(stream, false, recording, clock);
        if (!alarmsFirst) with += RunPass(stream, true, recording, clock);
        alarmsFirst = !alarmsFirst;
    }
    const double perThousand = 1e6 * 1000.0 / (static_cast<double>(state.iterations()) * Readings);
    state.counters["without_us"] = without * perThousand;
    state.counters["with_us"] = with * perThousand;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    state.SetItemsProcessed(state.iterations() * Readings * 2);
}

void BM_AlarmsRun(benchmark::State& state) { SideBySide(state, true, CLOCK_PROCESS_CPUTIME_ID); }
void BM_AlarmsPublish(benchmark::State& state) { SideBySide(state, false, CLOCK_THREAD_CPUTIME_ID); }

BENCHMARK(BM_AlarmsRun)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AlarmsPublish)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
