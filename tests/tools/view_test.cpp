// kestrov-view: reading recordings back (both formats, bad files, a cut last line, memory a row),
// the headless commands, and the window's drawing, cursors and following a growing file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <chrono>

#include "platform/posix/fault_hook.h"
#include "reading/reading_value.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"
#include "tests/tools/view_recording.h"
#include "tools/view/plot.h"
#include "tools/view/range.h"
#include "tools/view/recording.h"
#include "tools/view/window.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// The step recording has a comma-locale meter's texts in its last step ("11,00"), which the
// writer turns into "."; both formats read back to the same numbers, and each row's bytes are
// where the reader says they are.
TEST(ViewRecording, ReadsBothFormatsWithEachRowWhereItLies)
{
    RunFolder folder(false);
    std::vector<StepRow> rows = StepRows();
    for (auto& row : rows) {
        if (row.seconds >= 25) row = {row.seconds, "11,00", "0,500"};
        if (row.seconds == 15) row = {row.seconds, "+12.00", "2.000"};
    }
    for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::JsonLines}) {
        SCOPED_TRACE(std::string(FileExtension(format)));
        const std::string path = folder.Path() + "/steps." + std::string(FileExtension(format));
        const std::string text = RecordingText(rows, format);
        WriteText(path, text);
        std::string error;
        const auto recording = LoadRecording(path, error);
        ASSERT_TRUE(recording) << error;
        EXPECT_EQ(recording->format, format);
        ASSERT_EQ(recording->Rows(), rows.size());
        EXPECT_TRUE(recording->notes.empty());
        const std::vector<std::string> lines = LinesOf(text);
        const std::size_t headerLines = format == RecordFormat::Csv ? 1 : 0;
        EXPECT_EQ(recording->dataStart, format == RecordFormat::Csv ? lines[0].size() : 0u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(recording->elapsed[i], rows[i].seconds);
            EXPECT_DOUBLE_EQ(recording->volts[i], *ReadingValue(rows[i].volts));
            EXPECT_DOUBLE_EQ(recording->amperes[i], *ReadingValue(rows[i].amperes));
            EXPECT_EQ(text.substr(recording->RowStart(i), recording->RowEnd(i) - recording->RowStart(i)),
                      lines[i + headerLines]);
        }
        EXPECT_NEAR(recording->ampereHours.back(), StepAmpereSeconds / 3600, 1e-6);
        EXPECT_NEAR(recording->wattHours.back(), StepWattSeconds / 3600, 1e-5);
        ASSERT_TRUE(recording->startUtcMilliseconds);
        EXPECT_EQ(*recording->startUtcMilliseconds, 1797426187000);
    }
}

// What is not a recording gets one message naming the file, the line and what was expected; a
// cut last line is left out with a note and the rows before it are read.
TEST(ViewRecording, BadFilesAreNamedWithTheirLineAndWhatWasExpected)
{
    RunFolder folder(false);
    const std::string good = RecordingText(StepRows());
    const std::vector<std::string> lines = LinesOf(good);
    std::string commaRow = lines[1];
    commaRow.replace(commaRow.find(",10.00,"), 7, ",10,00,");
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // empty: it loads
    } cases[] = {
        {"empty", "", "empty.csv: is empty: expected the header \"time,elapsed_s,"},
        {"header only", lines[0], "header only.csv: line 2: expected a row of readings, found the end of the file"},
        {"another program", "Date;Value\n2026-01-01;3,5\n", "another program.csv: line 1: expected the header"},
        {"binary", binary, "binary.csv: line 1: expected the header \"time,elapsed_s,voltage_V,current_A,power_W,"
                           "resistance_ohm,charge_Ah,energy_Wh\" or a JSON object of those fields, found binary data"},
        {"comma number", lines[0] + commaRow,
         "comma number.csv: line 2: expected 8 fields separated by \",\" (time,elapsed_s,voltage_V,current_A,"
         "power_W,resistance_ohm,charge_Ah,energy_Wh, with \".\" as the decimal mark), found 9"},
        {"letters", lines[0] + lines[1] + "2026-12-16T14:23:07.000+00:00,x,1,1,1,1,1,1\n",
         "letters.csv: line 3: expected a number with \".\" as its decimal mark for elapsed_s, found \"x\""},
        {"json of another", "{\"a\":1}\n", "json of another.csv: line 1: expected the field \"time\""},
        {"long line", std::string(MaxLineLength + 10, 'a'), "long line.csv: line 1: longer than 4096 bytes"},
        {"cut last line", good.substr(0, good.size() - 9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(c.name) + ".csv";
        WriteText(folder.Path() + "/" + path, c.text);
        std::string error;
        const auto recording = LoadRecording(path, error);
        if (*c.message) {
            EXPECT_FALSE(recording);
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        } else {
            ASSERT_TRUE(recording) << error;
            EXPECT_EQ(recording->Rows(), StepRows().size() - 1);
            ASSERT_EQ(recording->notes.size(), 1u);
            EXPECT_EQ(recording->notes[0], "cut last line.csv: line 53 is cut short (no line end) and is left out");
            EXPECT_EQ(recording->end, good.size() - lines.back().size());
        }
    }
    std::string error;
    EXPECT_FALSE(LoadRecording("missing.csv", error));
    EXPECT_EQ(error, "missing.csv: cannot open: No such file or directory");
    EXPECT_FALSE(LoadRecording(folder.Path(), error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

// elapsed_s going back (two recordings joined into one file) is refused at the row where it
// does, in both formats; rows of the same millisecond are rows like any other.
TEST(ViewRecording, ElapsedGoingBackIsRefusedAtItsLineAndEqualTimesAreRows)
{
    RunFolder folder(false);
    for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::JsonLines}) {
        const std::string extension(FileExtension(format));
        SCOPED_TRACE(extension);
        const std::vector<std::string> lines = LinesOf(RecordingText(StepRows(), format));
        const std::size_t h = format == RecordFormat::Csv ? 1 : 0;  // the header's lines
        const std::string header = h ? lines[0] : std::string();
        std::string joined = header;
        for (std::size_t i = h; i <= h + 10; ++i) joined += lines[i];  // 0 to 5 s
        for (std::size_t i = h + 2; i <= h + 5; ++i) joined += lines[i];  // 1 to 2.5 s again
        WriteText("back." + extension, joined);
        std::string error;
        EXPECT_FALSE(LoadRecording("back." + extension, error));
        const std::string expected = "back." + extension + ": line " + std::to_string(h + 12) +
                                     ": elapsed_s goes back from 5.000 to 1.000: expected it never to decrease";
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;

        const std::string same = header + lines[h] + lines[h + 1] + lines[h + 2] + lines[h + 2] + lines[h + 3];
        WriteText("same." + extension, same);
        const auto recording = LoadRecording("same." + extension, error);
        ASSERT_TRUE(recording) << error;
        ASSERT_EQ(recording->Rows(), 5u);
        const RangeSummary twice = Summarize(*recording, 1, 1);
        EXPECT_EQ(twice.firstRow, 2u);
        EXPECT_EQ(twice.Rows(), 2u);
    }
}

// Rows are exported from the file they were read from: once another file took its name, the
// export is refused rather than cutting the other file's bytes at the first one's offsets.
TEST(ViewRecording, ExportRefusesAFileReplacedSinceItWasRead)
{
    RunFolder folder(false);
    const std::string text = RecordingText(StepRows());
    WriteText("steps.csv", text);
    std::string error;
    const auto recording = LoadRecording("steps.csv", error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(ExportRows(*recording, 0, 2, "before.csv"), "");
    WriteText("other.csv", std::string(text.size(), 'x'));
    fs::rename("other.csv", "steps.csv");
    EXPECT_EQ(ExportRows(*recording, 0, 2, "after.csv"),
              "cannot export from steps.csv: it was replaced by another file since it was read: open it again to "
              "export from it");
    EXPECT_FALSE(fs::exists("after.csv"));
}

// The reads of a recording and of an export go through the system-call seam: an interrupted read
// is retried and gives the same rows, a failing one is named with its cause and leaves no export.
int readFailure = 0;    // the errno the hook gives reads
int readFailuresLeft = 0;

int FailReads(posix::Call call, int, unsigned long)
{
    if (call != posix::Call::Read || readFailuresLeft == 0) return 0;
    --readFailuresLeft;
    return readFailure;
}

TEST(ViewRecording, ReadsAndExportsGoThroughTheSeam)
{
    RunFolder folder(false);
    WriteText("steps.csv", RecordingText(StepRows()));
    std::string error;
    const auto expected = LoadRecording("steps.csv", error);
    ASSERT_TRUE(expected) << error;
    const struct {
        int error, failures;
        std::string loadError, exportError;
    } cases[] = {
        {EINTR, 3, "", ""},
        {EIO, 1, "steps.csv: cannot read: Input/output error", "cannot read steps.csv: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        readFailure = c.error;
        readFailuresLeft = c.failures;
        posix::SetHook(&FailReads);
        error.clear();
        const auto recording = LoadRecording("steps.csv", error);
        readFailuresLeft = c.failures;
        const std::string exported = ExportRows(*expected, 0, 2, "part.csv");
        posix::SetHook(nullptr);
        EXPECT_EQ(error, c.loadError);
        EXPECT_EQ(exported, c.exportError);
        if (c.loadError.empty()) {
            ASSERT_TRUE(recording);
            EXPECT_EQ(recording->elapsed, expected->elapsed);
            EXPECT_EQ(recording->offsets, expected->offsets);
            EXPECT_TRUE(fs::exists("part.csv"));
        } else {
            EXPECT_FALSE(recording);
            EXPECT_FALSE(fs::exists("part.csv"));
        }
        fs::remove("part.csv");
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainHeap = false;
#else
constexpr bool kPlainHeap = true;
#endif

// Two million rows take at most 48 bytes a row: what the columns hold, and (with the plain heap)
// what the heap grew by while reading.
TEST(ViewRecording, TwoMillionRowsTakeAtMost48BytesARow)
{
    RunFolder folder(false);
    constexpr std::size_t kRows = 2'000'000;
    {
        std::string text(HeaderRow(RecordFormat::Csv));
        std::ofstream out("big.csv", std::ios::binary);
        const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1797426187));
        for (std::size_t i = 0; i < kRows; ++i) {
            const TimedReading reading{i % 2 ? "12.34" : "12.35", "1.234", {}, wall};
            AppendRow(text, RecordFormat::Csv, reading, {static_cast<double>(i) * 0.1, i * 1e-6, i * 1e-5});
            if (text.size() > (1 << 20)) {
                out << text;
                text.clear();
            }
        }
        out << text;
    }
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::string error;
    const auto recording = LoadRecording("big.csv", error);
    const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    ASSERT_TRUE(recording) << error;
    ASSERT_EQ(recording->Rows(), kRows);
    EXPECT_LE(recording->MemoryBytes(), 48 * kRows);
    if (kPlainHeap) {
        EXPECT_LE(after - before, 48 * kRows);
    }
    EXPECT_DOUBLE_EQ(recording->elapsed.back(), (kRows - 1) * 0.1);
}

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// The figures of the step recording between 5 s and 27 s, worked out by hand: 11 rows at 10 V 1 A,
// 20 at 12 V 2 A, the gap, 5 at 11 V 0.5 A. Charge and energy by the trapezoid rule, the step
// from 10 to 10.5 s included, the gap from 20 to 25 s counting nothing.
constexpr double kFrom = 5, kTo = 27;
constexpr std::size_t kRowsBetween = 36;
constexpr double kAmpereSecondsBetween = 5 * 1 + 0.5 * 1.5 + 9.5 * 2 + 2 * 0.5;
constexpr double kWattSecondsBetween = 5 * 10 + 0.5 * 17 + 9.5 * 24 + 2 * 5.5;
constexpr double kMeanVolts = (11 * 10 + 20 * 12 + 5 * 11) / 36.0;
constexpr double kMeanAmperes = (11 * 1 + 20 * 2 + 5 * 0.5) / 36.0;
constexpr double kMeanWatts = (11 * 10 + 20 * 24 + 5 * 5.5) / 36.0;

void ExpectHandFigures(const RangeSummary& s)
{
    EXPECT_EQ(s.Rows(), kRowsBetween);
    EXPECT_DOUBLE_EQ(s.Duration(), kTo - kFrom);
    EXPECT_NEAR(s.ampereHours, kAmpereSecondsBetween / 3600, 1e-12);
    EXPECT_NEAR(s.wattHours, kWattSecondsBetween / 3600, 1e-12);
    EXPECT_NEAR(s.volts.average, kMeanVolts, 1e-12);
    EXPECT_NEAR(s.amperes.average, kMeanAmperes, 1e-12);
    EXPECT_NEAR(s.watts.average, kMeanWatts, 1e-12);
    EXPECT_EQ(s.volts.minimum, 10);
    EXPECT_EQ(s.volts.maximum, 12);
    EXPECT_EQ(s.amperes.minimum, 0.5);
    EXPECT_EQ(s.watts.maximum, 24);
}

// Drawn off the screen, each step lies at the x of its time and the y of its value, and the gap
// is a break in the line; the cursors (snapped to rows) measure what was worked out by hand.
TEST(ViewWindow, StepsAreDrawnWhereTheyAreAndCursorsMeasureThem)
{
    EnsureApplication();
    RunFolder folder(false);
    WriteText("steps.csv", RecordingText(StepRows()));
    std::string error;
    const auto recording = LoadRecording("steps.csv", error);
    ASSERT_TRUE(recording) << error;
    RecordingPlot plot;
    plot.resize(900, 700);
    plot.SetRecordings({&*recording});
    plot.replot();
    const QImage image = plot.toPixmap(plot.width(), plot.height(), 1.0).toImage();
    // The first recording's line is blue; the grid, the axes and the text are grey or black. An
    // antialiased line may lie over two pixels, paler.
    ASSERT_EQ(plot.graph(0)->pen().color(), QColor(31, 119, 180));
    auto blue = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.blue() - c.red() > 25;
    };
    auto isLine = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (blue(x, y + dy)) return true;
        }
        return false;
    };
    struct Step {
        double t, volts, amperes;
    } steps[] = {{5, 10, 1}, {15, 12, 2}, {27.5, 11, 0.5}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.t);
        const int x = static_cast<int>(std::lround(plot.TimeAxisOf(kVoltage)->coordToPixel(step.t)));
        EXPECT_TRUE(isLine(x, static_cast<int>(std::lround(plot.ValueAxis(kVoltage)->coordToPixel(step.volts)))));
        EXPECT_TRUE(isLine(x, static_cast<int>(std::lround(plot.ValueAxis(kCurrent)->coordToPixel(step.amperes)))));
        EXPECT_TRUE(isLine(x, static_cast<int>(std::lround(plot.ValueAxis(kPower)->coordToPixel(step.volts * step.amperes)))));
    }
    // In the gap, nothing of the line from the top of the voltage chart to the bottom of the power chart.
    const int gapX = static_cast<int>(std::lround(plot.TimeAxisOf(kVoltage)->coordToPixel(22.5)));
    const int top = static_cast<int>(plot.ValueAxis(kVoltage)->coordToPixel(plot.ValueAxis(kVoltage)->range().upper));
    const int bottom = static_cast<int>(plot.ValueAxis(kPower)->coordToPixel(plot.ValueAxis(kPower)->range().lower));
    for (int y = top; y <= bottom; ++y) ASSERT_FALSE(blue(gapX, y)) << "y " << y;

    plot.SetCursor(0, 5.2);
    plot.SetCursor(1, 27.1);
    EXPECT_EQ(plot.Cursor(0), 5.0);
    EXPECT_EQ(plot.Cursor(1), 27.0);
    const std::vector<RangeSummary> between = plot.BetweenCursors();
    ASSERT_EQ(between.size(), 1u);
    ExpectHandFigures(between[0]);
    const QString readout = plot.ReadoutText();
    EXPECT_TRUE(readout.contains("Cursor 1: 5.000 s")) << readout.toStdString();
    EXPECT_TRUE(readout.contains("Cursor 2: 27.000 s")) << readout.toStdString();
    EXPECT_TRUE(readout.contains("Between: 22.000 s, 36 rows")) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QString("charge %1 Ah").arg(kAmpereSecondsBetween / 3600, 0, 'g', 6)))
        << readout.toStdString();
}

// A big recording is drawn as an envelope: a few points a pixel column, yet a single spike among
// 300 000 rows still reaches the chart; zoomed in, every row is a point.
TEST(ViewWindow, EnvelopeKeepsSpikesAndZoomShowsEveryRow)
{
    EnsureApplication();
    RunFolder folder(false);
    std::vector<StepRow> rows;
    constexpr std::size_t kRows = 300'000, kSpike = 123'457;
    rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) rows.push_back({i * 0.1, i == kSpike ? "30.00" : i % 2 ? "12.00" : "12.50", "1.000"});
    WriteText("big.csv", RecordingText(rows));
    std::string error;
    const auto recording = LoadRecording("big.csv", error);
    ASSERT_TRUE(recording) << error;
    RecordingPlot plot;
    plot.resize(800, 600);
    plot.SetRecordings({&*recording});
    plot.replot();
    EXPECT_LE(plot.PointsDrawn(), 3u * 4 * 800);
    const auto volts = plot.graph(0)->data();
    const bool spike = std::any_of(volts->begin(), volts->end(), [](const QCPGraphData& d) { return d.value == 30; });
    EXPECT_TRUE(spike);
    EXPECT_GE(plot.ValueAxis(kVoltage)->range().upper, 30);
    EXPECT_LE(plot.ValueAxis(kVoltage)->range().lower, 12);

    plot.SetTimeRange(1000, 1010);  // rows 10000 to 10100, and one on each side
    plot.replot();
    EXPECT_EQ(plot.graph(0)->data()->size(), 103);
}

// The commands without a window: --summary prints the hand-computed figures, --export-csv the
// rows of the range byte for byte, --export-png a picture of the asked size; an existing OUT is
// left alone and bad arguments or files end with status 2 and a message.
TEST(ViewCommands, SummaryExportsAndRefusals)
{
    RunFolder folder(false);
    const std::string text = RecordingText(StepRows());
    WriteText("steps.csv", text);
    auto run = [&](std::vector<std::string> arguments, std::string* out = nullptr, std::string* err = nullptr) {
        ToolLaunch launch;
        launch.arguments = std::move(arguments);
        launch.stdoutFile = folder.Path() + "/stdout";
        launch.stderrFile = folder.Path() + "/stderr";
        ToolProcess tool("kestrov-view", launch);
        const int status = tool.Wait();
        if (out) *out = ReadWholeFile(folder.Path() + "/stdout");
        if (err) *err = ReadWholeFile(folder.Path() + "/stderr");
        return status;
    };
    std::string out, err;
    ASSERT_EQ(run({"--range", "5:27", "--summary", "steps.csv"}, &out, &err), 0) << err;
    const Recording recording = *LoadRecording("steps.csv", err);
    const RangeSummary summary = Summarize(recording, kFrom, kTo);
    ExpectHandFigures(summary);
    EXPECT_EQ(out, SummaryJson(summary));
    EXPECT_EQ(out.rfind("{\"from_s\":5,\"to_s\":27,\"rows\":36,\"duration_s\":22,\"charge_Ah\":", 0), 0u) << out;
    EXPECT_NE(out.find("\"voltage_V\":{\"min\":10,\"mean\":"), std::string::npos) << out;

    ASSERT_EQ(run({"--range", "9.5:10.5", "--export-csv", "part.csv", "steps.csv"}, nullptr, &err), 0) << err;
    const std::vector<std::string> lines = LinesOf(text);
    EXPECT_EQ(ReadWholeFile("part.csv"), lines[0] + lines[20] + lines[21] + lines[22]);
    WriteText("taken.csv", "mine\n");
    EXPECT_EQ(run({"--export-csv", "taken.csv", "steps.csv"}, nullptr, &err), 1);
    EXPECT_EQ(ReadWholeFile("taken.csv"), "mine\n");
    EXPECT_NE(err.find("taken.csv: exists already"), std::string::npos) << err;

    ASSERT_EQ(run({"--export-png", "view.png", "--size", "640x360", "steps.csv"}, nullptr, &err), 0) << err;
    const QImage picture("view.png");
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 360);

    const std::string usage = "usage: kestrov-view ";
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--range", "5", "--summary", "steps.csv"},
             {"--size", "10x", "--export-png", "a.png", "steps.csv"},
             {"--summary"},
             {"--bogus", "steps.csv"},
             {"--follow", "--summary", "steps.csv"}}) {
        SCOPED_TRACE(bad[0]);
        EXPECT_EQ(run(bad, nullptr, &err), 2);
        EXPECT_NE(err.find(usage), std::string::npos) << err;
    }
    // Arguments that read as numbers but are no range or no sensible picture are refused too.
    struct Refusal {
        std::vector<std::string> arguments;
        const char* message;
    } refusals[] = {
        {{"--range", "nan:nan", "--summary", "steps.csv"},
         "--range takes START:END in seconds of elapsed_s, two finite numbers with START <= END, not \"nan:nan\""},
        {{"--range", "inf:inf", "--summary", "steps.csv"}, "--range takes START:END"},
        {{"--range", "0:inf", "--export-csv", "inf.csv", "steps.csv"}, "--range takes START:END"},
        {{"--range", "nan:5", "--summary", "steps.csv"}, "--range takes START:END"},
        {{"--range", "5:3", "--summary", "steps.csv"}, "--range takes START:END"},
        {{"--size", "16384x16384", "--export-png", "huge.png", "steps.csv"},
         "--size takes WIDTHxHEIGHT in whole pixels, 16 to 8192 a side"},
        {{"--size", "8193x100", "--export-png", "huge.png", "steps.csv"}, "--size takes WIDTHxHEIGHT"},
        {{"--size", "nanxnan", "--export-png", "huge.png", "steps.csv"}, "--size takes WIDTHxHEIGHT"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.arguments[1]);
        EXPECT_EQ(run(refusal.arguments, &out, &err), 2);
        EXPECT_EQ(err.rfind(std::string("kestrov-view: ") + refusal.message, 0), 0u) << err;
        EXPECT_EQ(out, "");
        EXPECT_FALSE(fs::exists("inf.csv"));
        EXPECT_FALSE(fs::exists("huge.png"));
    }
    ASSERT_EQ(run({"--help"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("every row\n                      stays in memory, about 45 bytes a row"), std::string::npos)
        << out;
    EXPECT_NE(out.find("16 to 8192 a side"), std::string::npos) << out;

    // Two recordings joined into one file: no range of it is summed up or cut out.
    std::string joined = lines[0];
    for (std::size_t i = 1; i <= 11; ++i) joined += lines[i];  // 0 to 5 s
    for (std::size_t i = 1; i <= 11; ++i) joined += lines[i];  // 0 to 5 s again
    WriteText("joined.csv", joined);
    for (const char* command : {"--summary", "--export-csv"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = {"--range", "1:2", command};
        if (std::string(command) == "--export-csv") arguments.push_back("joined-part.csv");
        arguments.push_back("joined.csv");
        EXPECT_EQ(run(arguments, &out, &err), 2);
        EXPECT_EQ(err.rfind("kestrov-view: joined.csv: line 13: elapsed_s goes back from 5.000 to 0.000:", 0), 0u)
            << err;
        EXPECT_EQ(out, "");
        EXPECT_FALSE(fs::exists("joined-part.csv"));
    }
    WriteText("other.csv", "Date;Value\n2026-01-01;3,5\n");
    EXPECT_EQ(run({"--summary", "other.csv"}, nullptr, &err), 2);
    EXPECT_EQ(err.rfind("kestrov-view: other.csv: line 1: expected the header", 0), 0u) << err;
}

// --follow shows rows appended to a growing recording within a second; once the user zooms, the
// view stays where it is while the rows keep coming.
TEST(ViewWindow, FollowShowsAppendedRowsAndHoldsTheViewWhenAsked)
{
    EnsureApplication();
    RunFolder folder(false);
    const std::string text = RecordingText(StepRows());
    const std::vector<std::string> lines = LinesOf(text);
    WriteText("growing.csv", lines[0] + lines[1] + lines[2]);
    ViewerWindow window({"growing.csv"}, true);
    auto pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    ASSERT_TRUE(UntilDeadline([&] { return window.Loaded(); }, pump, std::chrono::seconds(10)));
    ASSERT_TRUE(window.Errors().empty());
    EXPECT_EQ(window.Rows(0), 2u);
    auto append = [&](std::size_t from, std::size_t to) {
        std::ofstream out("growing.csv", std::ios::binary | std::ios::app);
        for (std::size_t i = from; i < to; ++i) out << lines[i];
    };
    // A row comes in two pieces: the first is not a row yet.
    append(3, 10);
    std::ofstream("growing.csv", std::ios::binary | std::ios::app) << lines[10].substr(0, 20);
    EXPECT_TRUE(UntilDeadline([&] { return window.Rows(0) == 9; }, pump, std::chrono::seconds(1)));
    std::ofstream("growing.csv", std::ios::binary | std::ios::app) << lines[10].substr(20);
    EXPECT_TRUE(UntilDeadline([&] { return window.Rows(0) == 10; }, pump, std::chrono::seconds(1)));
    EXPECT_TRUE(window.Live());
    EXPECT_DOUBLE_EQ(window.Plot()->TimeRange().upper, StepRows()[9].seconds);

    window.Plot()->SetTimeRange(1, 2);
    window.Plot()->onUserView();  // as a wheel or a drag does
    EXPECT_FALSE(window.Live());
    append(11, 30);
    EXPECT_TRUE(UntilDeadline([&] { return window.Rows(0) == 29; }, pump, std::chrono::seconds(1)));
    EXPECT_DOUBLE_EQ(window.Plot()->TimeRange().lower, 1);
    EXPECT_DOUBLE_EQ(window.Plot()->TimeRange().upper, 2);
}

// A followed file that is deleted or replaced, or that gains a row going back in time, is no
// longer followed: the rows read before stay, and the status bar says what happened instead of
// "Following". While it is followed, the status bar tells the memory the rows take.
TEST(ViewWindow, FollowStopsWhenTheFileIsDeletedReplacedOrGoesBack)
{
    EnsureApplication();
    RunFolder folder(false);
    const std::vector<std::string> lines = LinesOf(RecordingText(StepRows()));
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* note;
    } cases[] = {
        {"deleted", [] { fs::remove("growing.csv"); },
         "growing.csv was deleted: showing what was read (no longer followed)"},
        {"replaced",
         [&] {
             WriteText("new.csv", lines[0] + lines[1]);
             fs::rename("new.csv", "growing.csv");
         },
         "growing.csv was replaced by another file: showing what was read (no longer followed)"},
        {"goes back", [&] { std::ofstream("growing.csv", std::ios::binary | std::ios::app) << lines[2]; },
         "growing.csv: line 11: elapsed_s goes back from 4.000 to 0.500:"},
    };
    auto pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText("growing.csv", lines[0] + lines[1] + lines[2]);
        ViewerWindow window({"growing.csv"}, true);
        ASSERT_TRUE(UntilDeadline([&] { return window.Loaded(); }, pump, std::chrono::seconds(10)));
        EXPECT_TRUE(window.StatusText().contains("Following the newest rows")) << window.StatusText().toStdString();
        EXPECT_TRUE(window.StatusText().contains(" MB in memory (every row is kept)"))
            << window.StatusText().toStdString();
        {
            std::ofstream out("growing.csv", std::ios::binary | std::ios::app);
            for (std::size_t i = 3; i <= 9; ++i) out << lines[i];  // up to 4 s
        }
        c.act();
        window.ReadAppended();
        EXPECT_EQ(window.Rows(0), 9u);
        const std::string status = window.StatusText().toStdString();
        EXPECT_NE(status.find(c.note), std::string::npos) << status;
        EXPECT_EQ(status.find("Following"), std::string::npos) << status;
        EXPECT_EQ(status.find("MB in memory"), std::string::npos) << status;
        // Nothing more is read, whatever the name holds now.
        WriteText("growing.csv", lines[0] + lines[1] + lines[2] + lines[3]);
        window.ReadAppended();
        EXPECT_EQ(window.Rows(0), 9u);
        fs::remove("growing.csv");
    }
}

}  // namespace
