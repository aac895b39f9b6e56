#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "graph/graph.h"
#include "graph/perf_graph.h"
#include "platform/vcl/forms.h"
#include "tests/support/program.h"

namespace {

constexpr TColor kTeal = RGB(0, 128, 128);

// One chart on a bare form, set up as the graph window's voltage chart (or its power chart).
class Chart : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApplication(); }

    TPerformanceGraph* Make(int width, int height, int gridSize, int scale)
    {
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetClientSize(800, 160);
        return MakeGraphChart(form_.get(), 0, 0, width, height, gridSize, scale);
    }
    TPerformanceGraph* Voltage() { return Make(785, 140, 35, 400); }

    static void Feed(TPerformanceGraph* chart, std::optional<int> value, TColor color = clRed)
    {
        if (value) chart->DataPoint(color, *value);
        chart->Update();
    }

    static TColor Pixel(TPerformanceGraph* chart, int x, int y) { return chart->Picture()->Canvas()->Pixel(x, y); }

    // The rows of column x in the colour, as [first, last]; nullopt when none has it. Fails when
    // the coloured rows are not one run down to the bottom edge.
    static std::optional<std::pair<int, int>> Bar(TPerformanceGraph* chart, int x, TColor color = clRed)
    {
        const int h = chart->Picture()->Height();
        int first = h;
        for (int y = h - 1; y >= 0 && Pixel(chart, x, y) == color; --y) first = y;
        for (int y = 0; y < first; ++y) {
            if (Pixel(chart, x, y) == color) ADD_FAILURE() << "stray bar pixel at " << x << "," << y;
        }
        if (first == h) return std::nullopt;
        return std::make_pair(first, h - 1);
    }

    // Columns whose top row is the grid colour: the vertical grid lines (no horizontal line
    // lies on row 0, and no bar reaches it below full scale).
    static std::vector<int> VerticalLines(TPerformanceGraph* chart)
    {
        std::vector<int> xs;
        for (int x = 0; x < chart->Picture()->Width(); ++x) {
            if (Pixel(chart, x, 0) == kTeal) xs.push_back(x);
        }
        return xs;
    }

    std::unique_ptr<TForm> form_;
};

TEST_F(Chart, BarHeightsFollowTheScaleTruncated)
{
    struct Case {
        const char* name;
        int value;
        std::optional<std::pair<int, int>> rows;
    };
    const Case cases[] = {
        {"equal to the scale fills the full height", 400, std::make_pair(0, 139)},
        {"30 V: h = 105, rows 34 to 139", 300, std::make_pair(34, 139)},
        {"h = 1 gives two rows", 3, std::make_pair(138, 139)},
        {"h truncated from 0.35 to 0", 1, std::nullopt},
        {"h truncated from 0.7 to 0", 2, std::nullopt},
        {"zero", 0, std::nullopt},
        {"negative", -500, std::nullopt},
    };
    TPerformanceGraph* chart = Voltage();
    Feed(chart, 400);  // keeps the scale at 400 through the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(chart, c.value);
        EXPECT_EQ(chart->Scale(), 400);
        EXPECT_EQ(Bar(chart, 784), c.rows);
    }
}

TEST_F(Chart, KeepsWidthPlusTwoColumnsAndScrollsOneStepPerUpdate)
{
    TPerformanceGraph* chart = Voltage();
    EXPECT_EQ(chart->HistoryLength(), 787u);
    Feed(chart, 300);
    for (int n = 1; n <= 10; ++n) Feed(chart, 100);
    EXPECT_EQ(Bar(chart, 784 - 10), std::make_pair(34, 139));
    EXPECT_EQ(Bar(chart, 784 - 9), std::make_pair(104, 139));
    EXPECT_EQ(chart->ValuesAt(11), std::vector<std::int32_t>{300});
    EXPECT_TRUE(chart->ValuesAt(0).empty());
}

TEST_F(Chart, AValueAboveTheRangeRescalesUntilItLeavesTheHistory)
{
    TPerformanceGraph* chart = Voltage();
    for (int n = 0; n < 100; ++n) Feed(chart, 120);
    const std::vector<int> linesBefore = VerticalLines(chart);
    Feed(chart, 750);  // 75 V
    EXPECT_EQ(chart->Scale(), 800);
    // The whole chart is redrawn at half height, the grid keeping its phase.
    EXPECT_EQ(Bar(chart, 784), std::make_pair(8, 139));    // h = 131
    EXPECT_EQ(Bar(chart, 783), std::make_pair(118, 139));  // 120: h = 21
    EXPECT_EQ(Bar(chart, 684), std::make_pair(118, 139));
    std::vector<int> linesAfter = VerticalLines(chart);
    for (int& x : linesAfter) ++x;
    linesAfter.erase(std::remove(linesAfter.begin(), linesAfter.end(), 785), linesAfter.end());
    EXPECT_EQ(linesAfter, linesBefore);

    for (int n = 1; n <= 785; ++n) Feed(chart, 120);
    EXPECT_EQ(chart->Scale(), 800) << "out of view, still in the history";
    EXPECT_EQ(Bar(chart, 0), std::make_pair(118, 139));
    Feed(chart, 120);  // the 786th update after the one that drew 75 V
    EXPECT_EQ(chart->Scale(), 400);
    for (int x : {0, 392, 784}) EXPECT_EQ(Bar(chart, x), std::make_pair(97, 139)) << x;  // h = 42
}

TEST_F(Chart, AllZerosGiveScaleZeroAndTheNextValueTheBaseScale)
{
    TPerformanceGraph* chart = Voltage();
    Feed(chart, 0);
    EXPECT_EQ(chart->Scale(), 0);
    EXPECT_EQ(Bar(chart, 784), std::nullopt);
    Feed(chart, std::nullopt);  // an empty column counts as nothing too
    EXPECT_EQ(chart->Scale(), 0);
    Feed(chart, 50);
    EXPECT_EQ(chart->Scale(), 400);
    EXPECT_EQ(Bar(chart, 784), std::make_pair(122, 139));  // h = 17
    Feed(chart, -900);
    EXPECT_EQ(chart->Scale(), 400) << "negative values do not lower the scale";
}

TEST_F(Chart, ScaleIsTheLargestValueStillInTheHistoryAsValuesComeAndGo)
{
    // Repeated peaks (one leaving while a copy stays), zeros, negatives, empty columns, and a
    // resize that drops the oldest columns, against the scale worked out from the values kept.
    TPerformanceGraph* chart = Make(20, 40, 8, 100);
    std::vector<std::int32_t> fed;  // one value per closed column; 0 for an empty one
    std::uint32_t seed = 7;
    for (int n = 0; n < 400; ++n) {
        if (n == 250) chart->SetBounds(0, 0, 9, 40);
        seed = seed * 1103515245u + 12345u;
        const int pick = static_cast<int>((seed >> 16) % 10);
        std::optional<int> value;
        if (pick < 3) value = 250;  // the common peak
        else if (pick < 7) value = static_cast<int>((seed >> 8) % 240);
        else if (pick == 7) value = -500;
        else if (pick == 8 && n % 50 < 3) value = 420;  // a rare higher peak
        Feed(chart, value);
        fed.push_back(value.value_or(0));
        const std::size_t kept = std::min(fed.size(), chart->HistoryLength() - 1);
        const std::int32_t top = std::max(0, *std::max_element(fed.end() - static_cast<std::ptrdiff_t>(kept), fed.end()));
        ASSERT_EQ(chart->Scale(), (top + 99) / 100 * 100) << "after update " << n;
    }
}

TEST_F(Chart, PowerChartRescalesByItsOwnGradient)
{
    TPerformanceGraph* chart = Make(785, 121, 11, 1100);
    Feed(chart, 1100, clGreen);
    EXPECT_EQ(chart->Scale(), 1100);
    EXPECT_EQ(Bar(chart, 784, clGreen), std::make_pair(0, 120));
    Feed(chart, 1101, clGreen);
    EXPECT_EQ(chart->Scale(), 2200);
    EXPECT_EQ(Bar(chart, 783, clGreen), std::make_pair(60, 120));  // h = 60.5 truncated
    Feed(chart, 2201, clGreen);
    EXPECT_EQ(chart->Scale(), 3300);
}

TEST_F(Chart, GridLinesLieEveryGridSizeInTheForeColourAndTravelLeft)
{
    struct Case {
        const char* name;
        int height, gridSize, scale;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"voltage", 140, 35, 400, {35, 70, 105}},
        {"power", 121, 11, 1100, {11, 22, 33, 44, 55, 66, 77, 88, 99, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPerformanceGraph* chart = Make(785, c.height, c.gridSize, c.scale);
        for (int y = 0; y < c.height; ++y) {
            const bool line = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
            for (int x : {0, 17, 400, 784}) {
                if (Pixel(chart, x, 0) == kTeal) continue;  // a vertical line
                EXPECT_EQ(Pixel(chart, x, y), line ? kTeal : clBlack) << x << "," << y;
            }
        }
        std::vector<int> lines = VerticalLines(chart);
        for (int update = 0; update <= 2 * c.gridSize; ++update) {
            ASSERT_GE(lines.size(), 785u / c.gridSize) << update;
            for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k] - lines[k - 1], c.gridSize);
            EXPECT_GT(lines.front(), -1);
            EXPECT_LE(lines.front(), c.gridSize - 1);
            Feed(chart, c.scale / 10);
            std::vector<int> moved = VerticalLines(chart);
            for (int& x : lines) --x;
            if (!lines.empty() && lines.front() < 0) lines.erase(lines.begin());
            if (moved.back() == 784 && (lines.empty() || lines.back() != 784)) lines.push_back(784);
            EXPECT_EQ(moved, lines) << "update " << update;
            lines = moved;
            // The grid stays beneath the bars; the horizontal segment is drawn in the new column.
            EXPECT_EQ(Pixel(chart, 784, c.rows.front()), kTeal);
        }
    }
}

TEST_F(Chart, ShowsItsPictureAndRebuildsItWhenResized)
{
    TPerformanceGraph* chart = Voltage();
    for (int v : {100, 200, 300}) Feed(chart, v);
    QImage shown = chart->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, chart->Picture()->Image().convertToFormat(QImage::Format_RGB32));

    chart->SetBounds(0, 0, 400, 70);
    shown = chart->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(chart->Picture()->Width(), 400);
    EXPECT_EQ(chart->HistoryLength(), 402u);
    EXPECT_EQ(shown, chart->Picture()->Image().convertToFormat(QImage::Format_RGB32));
    // The newest columns stay at the right edge, at the new height.
    EXPECT_EQ(Bar(chart, 399), std::make_pair(17, 69));  // 300 of 400 over 70 rows: h = 52
    EXPECT_EQ(Bar(chart, 398), std::make_pair(34, 69));
    EXPECT_EQ(Bar(chart, 397), std::make_pair(52, 69));
    // A resize not yet painted is caught by the next update.
    chart->SetBounds(0, 0, 200, 70);
    Feed(chart, 400);
    EXPECT_EQ(chart->Picture()->Width(), 200);
    EXPECT_EQ(Bar(chart, 199), std::make_pair(0, 69));
    EXPECT_EQ(Bar(chart, 198), std::make_pair(17, 69));
}

// The chart keeps its picture as a ring and moves the ring's origin instead of its pixels: what
// it shows must be what scrolling did, column for column. Each update is checked two ways: the
// part kept moved left by the step (when the scale stayed), and the whole equals a twin chart
// fed alike and redrawn from its history after every update. Cases wrap the ring many times,
// with a step that does not divide the width (the new column then lies across the ring's end), a
// step wider than the chart, rescales, empty columns and a colour change that redraws it all.
TEST_F(Chart, TheRingShowsWhatScrollingShowed)
{
    struct Case {
        const char* name;
        int width, height, gridSize, step;
    };
    const Case cases[] = {
        {"voltage chart, step 1", 785, 140, 35, 1},
        {"small chart, step 1", 50, 30, 7, 1},
        {"step 3 across the ring's end", 50, 30, 7, 3},
        {"step 7 on a grid of 4", 53, 20, 4, 7},
        {"step wider than the chart", 20, 20, 5, 23},
    };
    auto grab = [](TPerformanceGraph* chart) {
        return chart->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form(nullptr);
        form.SetClientSize(800, 320);
        auto make = [&](int top) {
            auto* chart = new TPerformanceGraph(&form);
            chart->SetBounds(0, top, c.width, c.height);
            chart->SetStepSize(c.step);
            chart->SetGridSize(c.gridSize);
            chart->SetGradient(100);
            chart->SetScale(100);
            return chart;
        };
        TPerformanceGraph* ring = make(0);
        TPerformanceGraph* redrawn = make(160);
        const int updates = 2 * c.width + 40;
        QImage before = grab(ring);
        for (int n = 0; n < updates; ++n) {
            SCOPED_TRACE(n);
            if (n == updates / 2) {
                // A new background colour redraws everything; the ring goes on from there.
                for (TPerformanceGraph* chart : {ring, redrawn}) chart->SetBackColor(clNavy);
                before = grab(ring);
            }
            const std::int64_t scale = ring->Scale();
            for (TPerformanceGraph* chart : {ring, redrawn}) {
                if (n % 5 != 4) chart->DataPoint(clRed, n % 37 == 0 ? 450 : (n * 29) % 95);
                if (n % 11 == 0) chart->DataPoint(clYellow, (n * 13) % 60);
                chart->Update();
            }
            redrawn->SetGridlines(true);  // redraws the whole picture from the history
            const QImage after = grab(ring);
            ASSERT_EQ(after, grab(redrawn));
            const int kept = c.width - c.step;
            if (ring->Scale() == scale && kept > 0) {
                ASSERT_EQ(after.copy(0, 0, kept, c.height), before.copy(c.step, 0, kept, c.height));
            }
            before = after;
        }
        // Read back, the picture is the one shown, and the chart goes on from there.
        EXPECT_EQ(ring->Picture()->Image().convertToFormat(QImage::Format_RGB32), before);
        for (TPerformanceGraph* chart : {ring, redrawn}) {
            chart->DataPoint(clRed, 70);
            chart->Update();
        }
        redrawn->SetGridlines(true);
        EXPECT_EQ(grab(ring), grab(redrawn));
    }
}

}  // namespace
