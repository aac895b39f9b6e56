// CPU per reading on a pipeline with every consumer on it: the statistics, a CSV recording, the
// alarms with a few rules, the metrics endpoint and an MQTT feed (whose broker is away, so it
// keeps only the newest state), from the parser's texts to the last row written. Each reading is
// made from its texts inside the timed loop, as the parser's observer makes it.
//   bench/consumers_bench --benchmark_repetitions=5
// The figure is the process's CPU time (the recorder's writer thread included) per reading, in
// steady running: each pass waits until its rows are written.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alarms/evaluator.h"
#include "alarms/rule.h"
#include "feed/metrics_endpoint.h"
#include "feed/mqtt_feed.h"
#include "platform/posix/output_file.h"
#include "record/pipeline.h"
#include "record/recorder.h"
#include "record/statistics.h"

namespace {

constexpr int Readings = 200000;
constexpr std::chrono::microseconds ReadingGap{1111};  // about 900 readings a second

struct Texts {
    std::string voltage, current;
};

// A supply wandering around 12 V and a load around 1 A, with a text that is not a number now and then.
std::vector<Texts> Stream()
{
    std::vector<Texts> stream;
    for (int i = 0; i < Readings; ++i) {
        char volts[16];
        char amperes[16];
        std::snprintf(volts, sizeof volts, "%05.2f", 12.0 + 1.5 * std::sin(i / 200.0));
        std::snprintf(amperes, sizeof amperes, "%5.3f", 1.0 + 0.8 * std::sin(i / 310.0));
        volts[2] = ',';
        stream.push_back({i % 1000 == 999 ? "--,--" : volts, amperes});
    }
    return stream;
}

std::vector<AlarmRule> Rules()
{
    std::vector<AlarmRule> rules;
    for (const char* text : {"voltage<10.8 for 2s", "current>1.7", "power>25", "resistance<6 for 1s", "charge>100"})
        if (auto parsed = ParseRule(text).rule) rules.push_back(*parsed);
    return rules;
}

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_EveryConsumer(benchmark::State& state)
{
    const std::vector<Texts> stream = Stream();
    const std::vector<AlarmRule> rules = Rules();
    char folderTemplate[] = "/tmp/kestrov-consumers-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        state.SkipWithError("cannot make a folder in /tmp");
        return;
    }
    const std::string name = std::string(folderTemplate) + "/run.csv";
    OutputFile file;
    if (file.CreateNew(name) != 0) {
        state.SkipWithError("cannot create the recording");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    // One recording for the whole run, as in use: its queue's pages are touched once, not each pass.
    ReadingRecorder recorder(std::move(file), name, RecordFormat::Csv, start);
    FeedSettings settings;
    settings.broker = {false, "127.0.0.1", 9};  // nothing answers: the feed keeps the newest state
    settings.meterId = "bench";
    MqttFeed feed(settings);
    MetricsEndpoint metrics("127.0.0.1:0", "bench");
    ReadingStatistics statistics;
    statistics.Reset(start);
    AlarmEvaluator alarms(rules, start);
    ReadingPipeline pipeline;
    for (ReadingSubscriber* subscriber :
         std::initializer_list<ReadingSubscriber*>{&statistics, &recorder, &alarms, &metrics, &feed})
        pipeline.Subscribe(*subscriber);

    double cpu = 0;
    std::int64_t published = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        for (int i = 0; i < Readings; ++i, ++published) {
            const auto after = published * ReadingGap;
            pipeline.Publish(TimedReading{stream[i].voltage, stream[i].current, start + after,
                                          wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(after)});
        }
        // The writer's share: wait, without spending CPU, until every row of the pass is written.
        while (recorder.RowsWritten() < static_cast<std::uint64_t>(published) && recorder.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double used = ProcessCpuSeconds() - before;
        cpu += used;
        state.SetIterationTime(used);
    }
    recorder.Stop();
    feed.Stop();
    if (state.iterations() > 0)
        state.counters["cpu_us_per_reading"] = cpu * 1e6 / (static_cast<double>(Readings) * static_cast<double>(state.iterations()));
    std::remove(name.c_str());
    ::rmdir(folderTemplate);
}
BENCHMARK(BM_EveryConsumer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
