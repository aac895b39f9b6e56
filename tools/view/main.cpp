// kestrov-view: shows recordings on a time axis, or without a window sums up, cuts out or draws
// a range of one (see Usage).
#include <QApplication>
#include <QBuffer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/view/plot.h"
#include "tools/view/range.h"
#include "tools/view/recording.h"
#include "tools/view/window.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrov-view [--follow] [--range START:END] [--summary] [--export-csv OUT] [--export-png OUT "
    "[--size WxH]] [--] FILE...\n";

// A picture's side in pixels. Drawing takes some 4.5 bytes a pixel (the plot's own buffer, the
// picture and the PNG's rows): 8192x8192 takes about 290 MB, 16384x16384 took 1.3 GB.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;

struct Options {
    std::vector<std::string> files;
    bool follow = false;
    std::optional<std::pair<double, double>> range;
    bool summary = false;
    std::string exportCsv, exportPng;
    int width = 1280, height = 800;
    bool help = false;
    bool version = false;
};

std::optional<double> Seconds(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The options, or a message saying what is wrong with them.
std::optional<Options> Parse(int argc, char** argv, std::string& problem)
{
    Options options;
    bool sizeGiven = false;
    bool files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                problem = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (files || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
        } else if (arg == "--") {
            files = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--follow") {
            options.follow = true;
        } else if (arg == "--summary") {
            options.summary = true;
        } else if (arg == "--range") {
            const auto text = value();
            if (!text) return std::nullopt;
            const auto colon = text->find(':');
            const auto from = colon == std::string::npos ? std::nullopt : Seconds(std::string_view(*text).substr(0, colon));
            const auto to = colon == std::string::npos ? std::nullopt : Seconds(std::string_view(*text).substr(colon + 1));
            // "nan" and "inf" read as numbers, but no row lies between them.
            if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to) || *to < *from) {
                problem = "--range takes START:END in seconds of elapsed_s, two finite numbers with START <= END, "
                          "not \"" + *text + "\"";
                return std::nullopt;
            }
            options.range = std::make_pair(*from, *to);
        } else if (arg == "--export-csv" || arg == "--export-png") {
            const auto text = value();
            if (!text) return std::nullopt;
            (arg == "--export-csv" ? options.exportCsv : options.exportPng) = *text;
        } else if (arg == "--size") {
            const auto text = value();
            if (!text) return std::nullopt;
            const auto x = text->find('x');
            const auto w = x == std::string::npos ? std::nullopt : Seconds(std::string_view(*text).substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : Seconds(std::string_view(*text).substr(x + 1));
            // Written as "!(in range)" so that "nan" is refused too.
            const auto pixels = [](const std::optional<double>& side) {
                return side && *side >= kMinSide && *side <= kMaxSide && *side == std::floor(*side);
            };
            if (!pixels(w) || !pixels(h)) {
                problem = "--size takes WIDTHxHEIGHT in whole pixels, " + std::to_string(kMinSide) + " to " +
                          std::to_string(kMaxSide) + " a side (8192x8192 takes some 300 MB of memory to draw), not \"" +
                          *text + "\"";
                return std::nullopt;
            }
            options.width = static_cast<int>(*w);
            options.height = static_cast<int>(*h);
            sizeGiven = true;
        } else {
            problem = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    if (options.help || options.version) return options;
    const bool headless = options.summary || !options.exportCsv.empty() || !options.exportPng.empty();
    if (sizeGiven && options.exportPng.empty()) problem = "--size goes with --export-png";
    else if (headless && options.follow) problem = "--follow shows a window: it does not go with --summary or --export-*";
    else if (options.follow && options.files.size() != 1) problem = "--follow takes one FILE";
    else if (headless && options.files.empty()) problem = "name the recording FILE";
    else if ((options.summary || !options.exportCsv.empty()) && options.files.size() != 1)
        problem = "--summary and --export-csv take one FILE";
    if (!problem.empty()) return std::nullopt;
    return options;
}

int Headless(const Options& options, int argc, char** argv)
{
    std::vector<Recording> recordings;
    for (const std::string& file : options.files) {
        std::string error;
        auto recording = LoadRecording(file, error);
        if (!recording) {
            std::fprintf(stderr, "kestrov-view: %s\n", error.c_str());
            return 2;
        }
        for (const std::string& note : recording->notes) std::fprintf(stderr, "kestrov-view: %s\n", note.c_str());
        recordings.push_back(std::move(*recording));
    }
    const Recording& first = recordings.front();
    const double from = options.range ? options.range->first : first.elapsed.front();
    const double to = options.range ? options.range->second : first.elapsed.back();
    int status = 0;
    if (options.summary) std::fputs(SummaryJson(Summarize(first, from, to)).c_str(), stdout);
    if (!options.exportCsv.empty()) {
        const RangeSummary range = Summarize(first, from, to);
        const std::string failure = ExportRows(first, range.firstRow, range.endRow, options.exportCsv);
        if (!failure.empty()) {
            std::fprintf(stderr, "kestrov-view: %s\n", failure.c_str());
            status = 1;
        }
    }
    if (!options.exportPng.empty()) {
        // Drawn off the screen: no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        RecordingPlot plot;
        plot.resize(options.width, options.height);
        std::vector<const Recording*> shown;
        for (const Recording& r : recordings) shown.push_back(&r);
        plot.SetRecordings(shown);
        plot.SetTimeRange(from, to);
        plot.replot();
        const QPixmap picture = plot.toPixmap(options.width, options.height, 1.0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const std::string failure = WriteNewFile(options.exportPng, bytes.toStdString());
        if (!failure.empty()) {
            std::fprintf(stderr, "kestrov-view: %s\n", failure.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string problem;
    const auto options = Parse(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "kestrov-view: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        std::fputs("  FILE...             recordings (.csv or .jsonl) to show, overlaid from their starts\n"
                   "  --follow            show rows appended to a growing FILE as they come; every row\n"
                   "                      stays in memory, about 45 bytes a row (some 3.7 GB a day at\n"
                   "                      960 rows a second): the status bar shows how much\n"
                   "  --range START:END   rows with START <= elapsed_s <= END (seconds)\n"
                   "  --summary           print one JSON object of the range, no window\n"
                   "  --export-csv OUT    write the rows of the range byte for byte as in FILE, no window\n"
                   "  --export-png OUT    draw the range to a PNG picture, no window\n"
                   "  --size WxH          the picture's size in pixels, 16 to 8192 a side (1280x800)\n"
                   "  --help              this text\n"
                   "  --version           the version\n"
                   "An existing OUT is never replaced.\n",
                   stdout);
        return 0;
    }
    if (options->version) {
        std::puts("kestrov-view " KESTROV_VERSION);
        return 0;
    }
    if (options->summary || !options->exportCsv.empty() || !options->exportPng.empty()) return Headless(*options, argc, argv);

    QApplication app(argc, argv);
    ViewerWindow window(options->files, options->follow, options->range);
    window.show();
    return app.exec();
}
