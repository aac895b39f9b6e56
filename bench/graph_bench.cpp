// The graph feed (three chart updates) and the full redraw a rescale causes, on the graph window
// shown on the offscreen platform (or the one QT_QPA_PLATFORM names).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "graph/feed.h"
#include "graph/graph.h"
#include "platform/rtl/sysutils.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMicroseconds(std::vector<double>& samples)
{
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

void ShowGraphWindow()
{
    if (!GraphFrm) {
        GraphFrm = new TGraphFrm(nullptr);
        GraphFrm->Show();
    }
    QApplication::processEvents();
}

// A bench supply near 12 V with ripple, its load stepping between three currents.
void BM_FeedGraphs(benchmark::State& state)
{
    ShowGraphWindow();
    FormatSettings().DecimalSeparator = ',';
    const std::array<const char*, 8> volts = {"12,02", "11,98", "12,05", "11,96", "12,01", "12,04", "11,99", "12,00"};
    const std::array<const char*, 3> amps = {"0,512", "1,480", "2,953"};
    std::vector<double> samples;
    samples.reserve(1 << 16);
    std::size_t n = 0;
    for (auto _ : state) {
        const std::string v = volts[n % volts.size()];
        const std::string a = amps[(n / 40) % amps.size()];
        ++n;
        const auto start = Clock::now();
        FeedGraphs(v, a);
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        state.SetIterationTime(took.count() / 1e6);
        samples.push_back(took.count());
    }
    state.counters["median_us"] = MedianMicroseconds(samples);
}
BENCHMARK(BM_FeedGraphs)->UseManualTime()->Iterations(4000)->Unit(benchmark::kMicrosecond);

// Each timed update finds the scale at 400 while a 75 V value stays in the history: the chart
// scrolls, rescales to 800 and redraws all 787 columns.
void BM_RescaleRedraw(benchmark::State& state)
{
    ShowGraphWindow();
    TPerformanceGraph* chart = GraphFrm->UGraph;
    for (int k = 0; k < 800; ++k) {
        chart->DataPoint(clRed, k % 100 == 0 ? 750 : 100 + (k * 37) % 200);
        chart->Update();
    }
    std::vector<double> samples;
    int k = 0;
    for (auto _ : state) {
        chart->SetScale(400);
        ++k;
        chart->DataPoint(clRed, k % 100 == 0 ? 750 : 100 + (k * 37) % 200);
        const auto start = Clock::now();
        chart->Update();
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        if (chart->Scale() != 800) state.SkipWithError("no rescale");
        state.SetIterationTime(took.count() / 1e6);
        samples.push_back(took.count());
    }
    state.counters["median_us"] = MedianMicroseconds(samples);
}
BENCHMARK(BM_RescaleRedraw)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete GraphFrm;
    GraphFrm = nullptr;
    return 0;
}
