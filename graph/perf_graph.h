#pragma once
// The strip chart: an off-screen picture that scrolls left by one column at each Update, on a
// grid whose vertical lines travel with the data, at a scale that follows the largest value still
// held in the history. The picture is kept as a ring (an update moves its origin and draws only
// the new column); Picture() gives it as shown. UI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vcl/graphics.h"
#include "platform/vcl/paintbox.h"

// Drawing styles; each value is a bar standing on the bottom edge.
enum TPerfGraphKind { pgBar };

class TPerformanceGraph : public TPaintBox {
public:
    explicit TPerformanceGraph(TComponent* owner);

    // Each setter redraws the whole picture from the history.
    void SetKind(TPerfGraphKind kind);
    void SetBackColor(TColor color);
    void SetForeColor(TColor color);       // the grid, not the data
    void SetGridSize(int pixels);          // below 1: no grid lines
    void SetGridlines(bool on);
    void SetStepSize(int pixels);          // width of a column; at least 1
    void SetScale(std::int64_t value);     // the value drawn at full height
    void SetGradient(std::int64_t value);  // every scale an Update picks is a multiple of it

    TPerfGraphKind Kind() const { return kind_; }
    TColor BackColor() const { return backColor_; }
    TColor ForeColor() const { return foreColor_; }
    int GridSize() const { return gridSize_; }
    bool Gridlines() const { return gridlines_; }
    int StepSize() const { return stepSize_; }
    std::int64_t Scale() const { return scale_; }
    std::int64_t Gradient() const { return gradient_; }

    // Adds a value to the open column; nothing shows until Update.
    void DataPoint(TColor color, std::int32_t value);
    // Closes the open column and scrolls it in at the right edge (redrawing everything when the
    // scale changes), opens a new one, and repaints at once.
    void Update();

    // Columns kept: the open one, those in view and the one that has just left the view.
    std::size_t HistoryLength() const { return history_.size(); }
    // The values of the column `age` updates old: 0 is the open one, 1 the newest closed.
    std::vector<std::int32_t> ValuesAt(std::size_t age) const;

protected:
    // Rebuilds the picture first when the control's size has changed.
    void Paint() override;
    // Likewise before anyone looks at the picture (Picture()).
    void SettleContent() const override;

private:
    struct Point {
        TColor color;
        std::int32_t value;
    };
    using Column = std::vector<Point>;

    Column& ColumnAt(std::size_t age);
    const Column& ColumnAt(std::size_t age) const;
    // Matches the picture and the history length to the control's size; true when it changed.
    bool FitToSize();
    // Matches the history length alone: the picture follows at the next painting, update or
    // look at it (SettleContent), so that a chart set up on a hidden window does not fill a
    // picture it may never show.
    void FitHistory();
    void Redraw();
    // These draw at the control's columns, which the ring's origin maps to the picture's.
    void FillBackground(int left, int right);
    void DrawHorizontalGrid(int left, int right);
    void DrawVerticalLine(int x);
    void DrawColumn(const Column& column, int x);
    std::int64_t ScaleForHistory();

    TBitmap picture_;
    std::vector<Column> history_;
    std::size_t open_ = 0;
    // Lowered by the step at each update; a vertical line is due when it falls below zero.
    int gridCounter_ = 0;
    // Takes a value into the largest one held (top_) and the count of values equal to it.
    void CountValue(std::int32_t value);
    // The largest value in the history (at least 0) and how many hold it, kept as values come
    // and go; looked for again when topKnown_ is false.
    std::int64_t top_ = 0;
    std::size_t topCount_ = 0;
    bool topKnown_ = true;

    TPerfGraphKind kind_ = pgBar;
    TColor backColor_ = clBlack;
    TColor foreColor_ = clTeal;
    int gridSize_ = 16;
    bool gridlines_ = true;
    int stepSize_ = 1;
    std::int64_t scale_ = 100;
    std::int64_t gradient_ = 100;
};
