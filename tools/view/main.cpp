// kestrov-view: shows recordings on a time axis, or without a window sums up, cuts out or draws
// a range of one (see Usage).
#include <QApplication>
#include <QBuffer>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/view/command_line.h"
#include "tools/view/plot.h"
#include "tools/view/range.h"
#include "tools/view/recording.h"
#include "tools/view/window.h"

namespace {

// Loads every file before producing anything, so one that cannot be read ends the run with status
// 2 and no output. A failed CSV export gives status 1 but does not keep the picture from being
// tried.
int Headless(const ViewOptions& options, int argc, char** argv)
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
    // The parser refuses these modes without a file, so there is a first recording here.
    const Recording& first = recordings.front();
    // Without --range the span is the first recording's, for a picture of several as well.
    const double from = options.range ? options.range->first : first.elapsed.front();
    const double to = options.range ? options.range->second : first.elapsed.back();
    int status = 0;
    // Messages go to stderr, so stdout carries the JSON alone.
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
        // Qt chooses its platform when the application object is built, so the variable has to be
        // set before this line, and no widget may exist earlier.
        QApplication app(argc, argv);
        RecordingPlot plot;
        plot.resize(options.width, options.height);
        std::vector<const Recording*> shown;
        // The plot keeps these addresses, so `recordings` must not grow or shrink from here on.
        for (const Recording& r : recordings) shown.push_back(&r);
        plot.SetRecordings(shown);
        // SetRecordings() resets the view to the full time, so the range has to come after it.
        plot.SetTimeRange(from, to);
        // The graphs get their points in the plot's beforeReplot handler, which toPixmap() does
        // not trigger.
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
    const auto options = ParseViewCommandLine(std::vector<std::string>(argv + 1, argv + argc), problem);
    if (!options) {
        std::fprintf(stderr, "kestrov-view: %s\n%s", problem.c_str(), ViewUsageLine);
        return 2;
    }
    if (options->help) {
        std::fputs(ViewHelpText().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("kestrov-view " KESTROV_VERSION);
        return 0;
    }
    // The same test as `headless` in ParseViewCommandLine(), whose file checks Headless() depends
    // on; change both together.
    if (options->summary || !options->exportCsv.empty() || !options->exportPng.empty()) return Headless(*options, argc, argv);

    QApplication app(argc, argv);
    ViewerWindow window(options->files, options->follow, options->range);
    window.show();
    return app.exec();
}
