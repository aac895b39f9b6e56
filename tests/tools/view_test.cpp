// kestrov-view: reading recordings back (both formats, bad files, a cut last line, memory a row),
// the headless commands, and the window's drawing, cursors and following a growing file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_folder.h"
#include "tests/tools/view_recording.h"
#include "tools/view/range.h"
#include "tools/view/recording.h"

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

}  // namespace
