/*
 * Feeds voltage and current texts to FeedGraphs and checks what reaches the three charts, first as
 * stored numbers, then as pixels. The fixture owns a run folder and a program whose charts hang on
 * the global GraphFrm, and it puts the shared decimal separator back after each test. A test sets
 * the separator before it feeds, because the texts are converted with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/feed.h"
#include "graph/graph.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

class Feed : public ::testing::Test {
protected:
    void SetUp() override { saved_ = FormatSettings().DecimalSeparator; }
    void TearDown() override { FormatSettings().DecimalSeparator = saved_; }

    // The values of the newest closed column of each chart.
    static std::vector<std::int32_t> Plotted()
    {
        std::vector<std::int32_t> out;
        for (TPerformanceGraph* chart : {GraphFrm->UGraph, GraphFrm->IGraph, GraphFrm->PGraph}) {
            const auto values = chart->ValuesAt(1);
            // ASSERT_EQ cannot stand in a function that returns a value, so a wrong count is only
            // recorded here, and an empty column yields 0 instead of a call to front() on nothing.
            EXPECT_EQ(values.size(), 1u);
            out.push_back(values.empty() ? 0 : values.front());
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the folder outlives the
    // program.
    RunFolder folder_;
    Program program_;
    char saved_ = '.';
};

TEST_F(Feed, ConvertsInTheLocaleAndRoundsHalfToEven)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        char separator;
        const char* voltage;
        const char* current;
        std::vector<std::int32_t> plotted;  // voltage x 10, current x 100, power x 10
    };
    // Power comes from the unrounded readings: 12.34 x 1.234 x 10 = 152.28 plots 152, while the
    // rounded 12.3 and 1.23 would give 151.29 and plot 151.
    const Case cases[] = {
        {"plain reading", ',', "12,34", "1,234", {123, 123, 152}},
        {"halves go up to even", ',', "12,35", "1,235", {124, 124, 153}},
        {"half goes down to even", ',', "12,45", "1,000", {124, 100, 124}},
        {"half goes up to even", ',', "12,55", "0,000", {126, 0, 0}},
        {"held as a double, then an exact half", ',', "12,00", "1,065", {120, 106, 128}},
        {"small voltage", ',', "00,15", "0,125", {2, 12, 0}},
        {"point locale", '.', "12.34", "1.234", {123, 123, 152}},
        {"negative current", ',', "12,00", "-0,50", {120, -50, -60}},
        {"power beyond the chart's integers", ',', "99999", "99999", {999990, 9999900, kMax}},
        {"negative power beyond them", ',', "-9999", "99999", {-99990, 9999900, kMin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatSettings().DecimalSeparator = c.separator;
        FeedGraphs(c.voltage, c.current);
        EXPECT_EQ(Plotted(), c.plotted);
    }
}

TEST_F(Feed, DrawsOneColumnOnEachChartInItsColour)
{
    FormatSettings().DecimalSeparator = ',';
    GraphFrm->Show();
    FeedGraphs("20,00", "2,750");  // 200, 275 and 550 steps
    QApplication::processEvents();
    const QImage shot = GraphFrm->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    struct Bar {
        const char* name;
        TPerformanceGraph* chart;
        QRgb color;
        int firstRow;
    };
    // h is value x chart height / scale in whole pixels, and the first row is height - 1 - h. For
    // power, 550 x 121 / 1100 = 60.5 gives h = 60 and row 120 - 60 = 60.
    const Bar bars[] = {
        {"voltage, h = 70", GraphFrm->UGraph, qRgb(255, 0, 0), 69},
        {"current, h = 96", GraphFrm->IGraph, qRgb(255, 255, 0), 43},
        {"power, h = 60", GraphFrm->PGraph, qRgb(0, 128, 0), 60},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        const int x = b.chart->Left() + 784;
        const int bottom = b.chart->Top() + b.chart->Height() - 1;
        EXPECT_EQ(shot.pixel(x, b.chart->Top() + b.firstRow), b.color);
        EXPECT_EQ(shot.pixel(x, bottom), b.color);
        EXPECT_NE(shot.pixel(x, b.chart->Top() + b.firstRow - 1), b.color);
        EXPECT_NE(shot.pixel(x - 1, bottom), b.color) << "one column only";
    }
}

}  // namespace
