// What the event thread pays per received byte: the parser's pure step on a state of its own,
// beside the shared-state parse (the reading lock, the flags and the pair observer's lock), with
// and without an observer. Compare the three in one run: the ratios are the locking's cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"

namespace {

const std::string kStream = "12,34V1,234A\n";

void BM_PureStep(benchmark::State& state)
{
    std::string voltageText, currentText, voltageInput, currentInput;
    std::int16_t mode = 1;
    ReadingState reading{voltageText, currentText, voltageInput, currentInput, mode};
    for (auto _ : state) {
        for (const char c : kStream) benchmark::DoNotOptimize(ParseChar(reading, c, ','));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kStream.size()));
}
BENCHMARK(BM_PureStep);

// One text per byte, as a one-byte read hands them over.
void BM_SharedParse(benchmark::State& state)
{
    DecimalSeparatorText.assign(1, ',');
    ResetReadings({}, {}, 1);
    int pairs = 0;
    if (state.range(0) == 1) SetReadingPairObserver([&pairs](const ReadingPair&) { ++pairs; });
    const std::string bytes[] = {"1", "2", ",", "3", "4", "V", "1", ",", "2", "3", "4", "A", "\n"};
    for (auto _ : state) {
        for (const std::string& b : bytes) ParseReceivedText(b);
    }
    SetReadingPairObserver({});
    benchmark::DoNotOptimize(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(bytes)));
}
BENCHMARK(BM_SharedParse)->Arg(0)->ArgName("observer");
BENCHMARK(BM_SharedParse)->Arg(1)->ArgName("observer");

}  // namespace

BENCHMARK_MAIN();
