// What the event thread pays per received byte: the parser's pure step on a state of its own,
// beside the shared-state parse (the reading lock, the flags and the pair observer's lock), with
// and without an observer. Compare the three in one run: the ratios are the locking's cost.
// Then the conversion of a pair's texts to numbers (the statistics take each pair) beside the
// general from_chars conversion it replaces for these texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "reading/reading_value.h"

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

// As the serial handler hands them over: one byte a block, through ParseReceivedBlock.
void BM_BlockParse(benchmark::State& state)
{
    DecimalSeparatorText.assign(1, ',');
    ResetReadings({}, {}, 1);
    int pairs = 0;
    SetReadingPairObserver([&pairs](const ReadingPair&) { ++pairs; });
    for (auto _ : state) {
        for (const char c : kStream) ParseReceivedBlock(&c, 1);
    }
    SetReadingPairObserver({});
    benchmark::DoNotOptimize(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kStream.size()));
}
BENCHMARK(BM_BlockParse);

const std::string_view kTexts[] = {"12,34", "1,234", "-0,25", "00,00", "5.000", "+1.50"};

void BM_ReadingValue(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string_view text : kTexts) benchmark::DoNotOptimize(ReadingValue(text));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kTexts)));
}
BENCHMARK(BM_ReadingValue);

// The reference: the same texts through from_chars, as ReadingValue converted every text before.
void BM_ReadingValueByFromChars(benchmark::State& state)
{
    for (auto _ : state) {
        for (std::string_view text : kTexts) {
            if (text.front() == '+') text.remove_prefix(1);
            char buffer[33];
            std::size_t size = 0;
            for (const char c : text) buffer[size++] = c == ',' ? '.' : c;
            double value = 0;
            benchmark::DoNotOptimize(std::from_chars(buffer, buffer + size, value));
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kTexts)));
}
BENCHMARK(BM_ReadingValueByFromChars);

}  // namespace

BENCHMARK_MAIN();
