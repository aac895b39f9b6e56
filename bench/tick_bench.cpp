// The cost of one refresh tick while connected and data flows: the copy under the lock, both
// lamps, the background, 35 glyphs and the power and resistance arithmetic.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/wmain.h"
#include "dialogs/alarms_dialog.h"
#include "reading/parser.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

void BM_ConnectedTick(benchmark::State& state)
{
    RunFolder folder;
    Program program;
    ConnectedFlag = true;
    const std::string voltage = "12" + DecimalSeparatorText + "34";
    const std::string current = "1" + DecimalSeparatorText + "234";
    for (auto _ : state) {
        ResetReadings(voltage, current);
        DataFlag = true;
        ErrorFlag = true;
        Form1->Timer1Timer(nullptr);
    }
    ConnectedFlag = false;
}
BENCHMARK(BM_ConnectedTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same tick while a recording runs and readings arrive as from a meter at 115200 baud
// (about 960 pairs a second from a thread of their own): compare with BM_ConnectedTick. With
// `rules`, that many alarm rules (none of them firing) watch the recording, as the Alarms dialog
// sets them: compare with rules 0 for their share of the tick.
void BM_ConnectedTickRecording(benchmark::State& state)
{
    RunFolder folder;
    Program program;
    AlarmChoices choices;
    const char* const quantities[] = {"voltage>90", "current>9", "power>900", "resistance<0.001", "charge>900",
                                      "energy>900", "voltage<1 for 5s", "current outside 0..9 hysteresis 0.1"};
    for (int n = 0; n < state.range(0); ++n) choices.rules.push_back({quantities[n % 8], true});
    Form1->SaveAlarms(choices);
    ConnectedFlag = true;
    Form1->StartRecording();
    std::atomic<bool> stop{false};
    std::thread meter([&stop] {
        const std::string pair = "12" + DecimalSeparatorText + "34V1" + DecimalSeparatorText + "234A";
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (const char c : pair) ParseReceivedText(std::string(1, c));
            next += std::chrono::microseconds(1042);
            std::this_thread::sleep_until(next);
        }
    });
    for (auto _ : state) {
        DataFlag = true;
        Form1->Timer1Timer(nullptr);
    }
    stop = true;
    meter.join();
    Form1->StopRecording();
    ConnectedFlag = false;
}
BENCHMARK(BM_ConnectedTickRecording)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
