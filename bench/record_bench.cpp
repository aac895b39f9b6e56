// How many rows a second the recorder turns into CSV and writes to a file: readings handed in as
// fast as possible, then a stop that waits for the last of them on the disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "record/recorder.h"
#include "tests/support/run_folder.h"

namespace {

void BM_RecorderRows(benchmark::State& state)
{
    RunFolder folder(false);
    const int rows = static_cast<int>(state.range(0));
    int run = 0;
    for (auto _ : state) {
        OutputFile file;
        if (file.CreateNew("rows-" + std::to_string(run++) + ".csv") != 0) {
            state.SkipWithError("cannot create the file");
            break;
        }
        ReadingRecorder recorder(std::move(file), "rows.csv", RecordFormat::Csv, std::chrono::steady_clock::now());
        for (int i = 0; i < rows; ++i) recorder.TakeReading(StampReading("12,34", i % 2 ? "1,234" : "0,000"));
        recorder.Stop();
        if (recorder.RowsWritten() != static_cast<std::uint64_t>(rows)) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RecorderRows)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
