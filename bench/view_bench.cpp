// kestrov-view: a recording of a million rows read and drawn in full, from the command to the
// picture (`kestrov-view --export-png`), alternated with pandas reading the same file
// (`python3 -c "import pandas; pandas.read_csv(FILE)"`), medians and their ratio (target at most
// 0.5); then the redraw of a full view of two million rows while zooming in and out, milliseconds
// a frame (target at most 16).
// Usage: view_bench [runs]   (0 runs: the redraw alone)   (QT_QPA_PLATFORM=offscreen for the redraw without a display)
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "record/row_format.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tools/view/plot.h"
#include "tools/view/recording.h"

namespace {

using Clock = std::chrono::steady_clock;

// A recording of `rows` rows ten a second, as the recorder writes them.
void WriteRecording(const std::string& path, std::size_t rows)
{
    std::ofstream out(path, std::ios::binary);
    std::string text(HeaderRow(RecordFormat::Csv));
    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1797426187));
    double ah = 0, wh = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const double v = 12 + 0.5 * ((i / 3000) % 7), a = 1 + 0.25 * ((i / 700) % 5);
        char volts[16], amperes[16];
        std::snprintf(volts, sizeof volts, "%.2f", v + (i % 3) * 0.01);
        std::snprintf(amperes, sizeof amperes, "%.3f", a);
        ah += a * 0.1 / 3600;
        wh += v * a * 0.1 / 3600;
        const TimedReading reading{volts, amperes, {},
                                   wall + std::chrono::milliseconds(static_cast<long long>(i) * 100)};
        AppendRow(text, RecordFormat::Csv, reading, {static_cast<double>(i) * 0.1, ah, wh});
        if (text.size() > (1 << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double RunSeconds(const std::string& tool, const std::vector<std::string>& arguments)
{
    const auto start = Clock::now();
    ToolLaunch launch;
    launch.arguments = arguments;
    launch.stderrFile = "/dev/null";
    launch.environment["QT_QPA_PLATFORM"] = "offscreen";
    ToolProcess process(tool, launch);
    const int status = process.Wait(std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) std::fprintf(stderr, "%s ended with status %d\n", tool.c_str(), status);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 5;
    RunFolder folder(false);
    if (runs > 0) WriteRecording("million.csv", 1'000'000);
    std::vector<double> view, pandas;
    for (int i = 0; i < runs; ++i) {
        const std::string out = "first-view-" + std::to_string(i) + ".png";
        view.push_back(RunSeconds("kestrov-view", {"--export-png", out, "--size", "1280x800", "million.csv"}));
        pandas.push_back(RunSeconds("/usr/bin/python3", {"-c", "import pandas; pandas.read_csv('million.csv')"}));
    }
    if (runs > 0) {
    const double v = Median(view), p = Median(pandas);
    std::printf("1M rows to the first full view: kestrov-view %.0f ms, pandas.read_csv %.0f ms (medians of %d): "
                "ratio %.2f (target at most 0.5)\n",
                v * 1000, p * 1000, runs, v / p);
    }

    WriteRecording("two-million.csv", 2'000'000);
    std::string error;
    const auto recording = LoadRecording("two-million.csv", error);
    if (!recording) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    RecordingPlot plot;
    plot.resize(1280, 800);
    plot.SetRecordings({&*recording});
    plot.replot();
    const QCPRange full = plot.FullTimeRange();
    constexpr int kFrames = 60;
    std::vector<double> frames, envelopes;
    for (int i = 0; i < kFrames; ++i) {
        // Zooming in towards the middle by a tenth a frame, then out again: every frame still
        // spans hundreds of thousands of rows.
        const double factor = std::pow(0.9, i < kFrames / 2 ? i : kFrames - i) * full.size() / 2;
        const double middle = full.center();
        plot.SetTimeRange(middle - factor, middle + factor);
        const auto start = Clock::now();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        envelopes.push_back(plot.EnvelopeMilliseconds());
    }
    std::printf("redraw of 2M rows while zooming, 1280x800: median %.1f ms, worst %.1f ms a frame, full view "
                "%.1f ms (target at most 16)\n",
                Median(frames), *std::max_element(frames.begin(), frames.end()), frames.front());
    std::printf("  of which the envelope: median %.1f ms\n", Median(envelopes));
    return 0;
}
