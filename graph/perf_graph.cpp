#include "graph/perf_graph.h"

#include <algorithm>
#include <utility>

namespace {

// Runs draw(from, to) on the picture's columns that show the control's columns [left, right),
// those outside the picture left out: one run, or two where they pass the ring's end.
template <typename Draw>
void ForRingColumns(int width, int origin, int left, int right, Draw draw)
{
    left = std::max(left, 0);
    right = std::min(right, width);
    if (left >= right) return;
    const int from = left + origin;
    const int to = right + origin;
    if (from >= width) {
        draw(from - width, to - width);
    } else if (to <= width) {
        draw(from, to);
    } else {
        draw(from, width);
        draw(0, to - width);
    }
}

}  // namespace

TPerformanceGraph::TPerformanceGraph(TComponent* owner) : TPaintBox(owner)
{
    SetPicture(&picture_);
    FitToSize();
    Redraw();
}

void TPerformanceGraph::SetKind(TPerfGraphKind kind)
{
    kind_ = kind;
    Redraw();
}

void TPerformanceGraph::SetBackColor(TColor color)
{
    backColor_ = color;
    Redraw();
}

void TPerformanceGraph::SetForeColor(TColor color)
{
    foreColor_ = color;
    Redraw();
}

void TPerformanceGraph::SetGridSize(int pixels)
{
    gridSize_ = pixels;
    gridCounter_ = 0;
    Redraw();
}

void TPerformanceGraph::SetGridlines(bool on)
{
    gridlines_ = on;
    Redraw();
}

void TPerformanceGraph::SetStepSize(int pixels)
{
    stepSize_ = std::max(1, pixels);
    FitHistory();
    Redraw();
}

void TPerformanceGraph::SetScale(std::int64_t value)
{
    scale_ = value;
    Redraw();
}

void TPerformanceGraph::SetGradient(std::int64_t value)
{
    gradient_ = value;
    Redraw();
}

TPerformanceGraph::Column& TPerformanceGraph::ColumnAt(std::size_t age)
{
    return const_cast<Column&>(std::as_const(*this).ColumnAt(age));
}

const TPerformanceGraph::Column& TPerformanceGraph::ColumnAt(std::size_t age) const
{
    const std::size_t n = history_.size();
    return history_[(open_ + n - age % n) % n];
}

std::vector<std::int32_t> TPerformanceGraph::ValuesAt(std::size_t age) const
{
    std::vector<std::int32_t> values;
    for (const Point& point : ColumnAt(age)) values.push_back(point.value);
    return values;
}

bool TPerformanceGraph::FitToSize()
{
    const int w = std::max(0, Width());
    const int h = std::max(0, Height());
    const bool resized = picture_.Width() != w || picture_.Height() != h;
    if (resized) picture_.SetSize(w, h);
    FitHistory();
    return resized;
}

void TPerformanceGraph::FitHistory()
{
    const int w = std::max(0, Width());
    const std::size_t length = static_cast<std::size_t>(w / stepSize_) + 2;
    if (length != history_.size()) {
        // Keep the newest columns; the open one stays open.
        std::vector<Column> kept(length);
        const std::size_t keep = std::min(length, history_.size());
        for (std::size_t age = 0; age < keep; ++age) kept[(length - age) % length] = std::move(ColumnAt(age));
        history_ = std::move(kept);
        open_ = 0;
        topKnown_ = false;
    }
}

void TPerformanceGraph::FillBackground(int left, int right)
{
    TCanvas* canvas = picture_.Canvas();
    canvas->Brush.Color = backColor_;
    const int h = picture_.Height();
    ForRingColumns(picture_.Width(), Origin(), left, right, [&](int from, int to) { canvas->FillRect({from, 0, to, h}); });
}

void TPerformanceGraph::DrawHorizontalGrid(int left, int right)
{
    if (!gridlines_ || gridSize_ < 1) return;
    TCanvas* canvas = picture_.Canvas();
    canvas->Pen.Color = foreColor_;
    for (int y = gridSize_; y < picture_.Height(); y += gridSize_) {
        ForRingColumns(picture_.Width(), Origin(), left, right, [&](int from, int to) {
            canvas->MoveTo(from, y);
            canvas->LineTo(to, y);
        });
    }
}

void TPerformanceGraph::DrawVerticalLine(int x)
{
    TCanvas* canvas = picture_.Canvas();
    canvas->Pen.Color = foreColor_;
    ForRingColumns(picture_.Width(), Origin(), x, x + 1, [&](int from, int) {
        canvas->MoveTo(from, 0);
        canvas->LineTo(from, picture_.Height());
    });
}

void TPerformanceGraph::DrawColumn(const Column& column, int x)
{
    const int height = picture_.Height();
    if (scale_ <= 0) return;
    TCanvas* canvas = picture_.Canvas();
    for (const Point& point : column) {
        if (point.value <= 0) continue;
        // Truncated toward zero: a value too small for one pixel draws nothing.
        const int h = static_cast<int>(static_cast<double>(point.value) / static_cast<double>(scale_) * height);
        if (h == 0) continue;
        // h + 1 rows up from the bottom; a value at the scale fills the whole height.
        canvas->Brush.Color = point.color;
        const int top = std::max(0, height - 1 - h);
        ForRingColumns(picture_.Width(), Origin(), x, x + stepSize_,
                       [&](int from, int to) { canvas->FillRect({from, top, to, height}); });
    }
}

void TPerformanceGraph::Redraw()
{
    // Drawn whole with the ring's start at the left edge.
    SetOrigin(0);
    const int w = picture_.Width();
    const int h = picture_.Height();
    if (w == 0 || h == 0) return;
    TCanvas* canvas = picture_.Canvas();
    canvas->BeginUpdate();
    FillBackground(0, w);
    DrawHorizontalGrid(0, w);
    if (gridlines_ && gridSize_ >= 1) {
        // Same phase as the lines that scrolled in: the newest one lies gridSize_ left of the next.
        for (int x = w + gridCounter_ - gridSize_; x >= 0; x -= gridSize_) DrawVerticalLine(x);
    }
    for (std::size_t age = history_.size() - 1; age >= 1; --age) {
        const int x = w - static_cast<int>(age) * stepSize_;
        if (x + stepSize_ > 0) DrawColumn(ColumnAt(age), x);
    }
    canvas->EndUpdate();
}

std::int64_t TPerformanceGraph::ScaleForHistory()
{
    if (!topKnown_) {
        top_ = 0;
        topCount_ = 0;
        for (const Column& column : history_) {
            for (const Point& point : column) CountValue(point.value);
        }
        topKnown_ = true;
    }
    std::int64_t top = top_;
    if (gradient_ > 0 && top % gradient_ != 0) top = (top / gradient_ + 1) * gradient_;
    return top;
}

void TPerformanceGraph::CountValue(std::int32_t value)
{
    if (value > top_) {
        top_ = value;
        topCount_ = 1;
    } else if (value == top_) {
        ++topCount_;
    }
}

void TPerformanceGraph::DataPoint(TColor color, std::int32_t value)
{
    ColumnAt(0).push_back({color, value});
    CountValue(value);
}

void TPerformanceGraph::Update()
{
    // A chart resized since its last painting is rebuilt below instead of scrolled.
    const bool resized = FitToSize();
    const int w = picture_.Width();
    TCanvas* canvas = picture_.Canvas();
    canvas->BeginUpdate();
    const int freed = std::max(0, w - stepSize_);
    if (!resized && w > 0) {
        // The picture is a ring: moving its origin by the step scrolls what is shown, and the
        // columns that were shown at the left edge are drawn afresh at the right.
        SetOrigin(Origin() + stepSize_ % w);
        FillBackground(freed, w);
        DrawHorizontalGrid(freed, w);
    }
    if (gridlines_ && gridSize_ >= 1) {
        gridCounter_ -= stepSize_;
        while (gridCounter_ < 0) {
            if (!resized) DrawVerticalLine(w + gridCounter_);
            gridCounter_ += gridSize_;
        }
    }

    open_ = (open_ + 1) % history_.size();
    // The oldest column leaves the history (its storage is reused); the largest value is looked
    // for again only when its last holder has left with it.
    Column& leaving = ColumnAt(0);
    for (const Point& point : leaving) {
        if (point.value == top_ && point.value > 0 && --topCount_ == 0) topKnown_ = false;
    }
    leaving.clear();

    const std::int64_t scale = ScaleForHistory();
    if (scale == scale_ && !resized) {
        DrawColumn(ColumnAt(1), freed);
    } else {
        scale_ = scale;
        Redraw();
    }
    canvas->EndUpdate();
    Repaint();
}

void TPerformanceGraph::Paint()
{
    if (FitToSize()) Redraw();
}

void TPerformanceGraph::SettleContent() const
{
    // Looking at the picture brings it to the control's size, as a painting would.
    auto* self = const_cast<TPerformanceGraph*>(this);
    if (self->FitToSize()) self->Redraw();
}
