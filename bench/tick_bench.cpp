// The cost of one refresh tick while connected and data flows: the copy under the lock, both
// lamps, the background, 35 glyphs and the power and resistance arithmetic.
#include <benchmark/benchmark.h>


#include "app/wmain.h"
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

}  // namespace

BENCHMARK_MAIN();
