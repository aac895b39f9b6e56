/*
 * Draws recordings as stacked charts, one for each shown quantity, over a common time range.
 * Rebuild() creates the charts, graphs and cursor lines again when the recordings or the shown
 * quantities change, and leaves the graphs empty. Each replot first runs UpdateEnvelopes(), which
 * reduces the rows in view to a few points per pixel column and rescales the value axes that still
 * follow their data. Summaries kept in blocks_ spare it from reading every row of a long
 * recording. The recordings are only pointed to, so their owner has to keep them alive while they
 * are shown.
 */
#include "tools/view/plot.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cmath>
#include <limits>

// Ticks of the time axis: elapsed time in s, min or h as the span needs, or the clock time of
// the first recording's rows.
class TimeTicker : public QCPAxisTicker {
public:
    TimeAxis mode = TimeAxis::Elapsed;
    std::int64_t startUtcMilliseconds = 0;
    int utcOffsetMinutes = 0;

    // The unit for a span in seconds: 1, 60 or 3600.
    static double UnitFor(double span) { return span < 300 ? 1 : span < 5 * 3600 ? 60 : 3600; }
    // Compares exactly, so `unit` has to be one of UnitFor()'s results.
    static const char* UnitName(double unit) { return unit == 1 ? "s" : unit == 60 ? "min" : "h"; }

protected:
    // QCustomPlot asks for the step before the labels, so the step and unit chosen here are kept
    // for getTickLabel(). A span of 600 s with five ticks gives 120 s; in minutes that is 2,
    // already a round number, and the ticks stand 2 min apart.
    double getTickStep(const QCPRange& range) override
    {
        const double exact = range.size() / (tickCount() + 1e-10);
        if (mode == TimeAxis::Clock && exact >= 1) {
            // Steps that suit a clock, where decimal rounding would give 50 s instead of 60 s. The
            // list has to stay in rising order for pickClosest().
            static const QVector<double> steps = {1,   2,    5,    10,   15,    30,    60,    120,   300,  600,
                                                  900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800};
            step_ = pickClosest(exact, steps);
            return step_;
        }
        step_ = exact;
        unit_ = mode == TimeAxis::Clock ? 1 : UnitFor(range.size());
        return cleanMantissa(exact / unit_) * unit_;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar, int) override
    {
        if (mode == TimeAxis::Clock) {
            const auto ms = startUtcMilliseconds + static_cast<std::int64_t>(std::llround(tick * 1000));
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(utcOffsetMinutes * 60));
            // Steps under a second need the milliseconds, or neighbouring ticks would show the
            // same time.
            return when.toString(step_ < 1 ? "HH:mm:ss.zzz" : "HH:mm:ss");
        }
        return locale.toString(tick / unit_, 'g', 8);
    }

private:
    double unit_ = 1;
    double step_ = 1;
};

namespace {

// The half millisecond on top keeps rows exactly 2.000 s apart joined despite floating-point
// rounding, while 2.001 s breaks the line.
constexpr double kGap = 2.0005;  // more than two seconds between rows: a break (milliseconds in the file)
const QColor kColors[] = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44), QColor(255, 127, 14),
                          QColor(148, 103, 189), QColor(140, 86, 75)};

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

QString Number(double value) { return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 6); }

}  // namespace

QString QuantityLabel(Quantity quantity)
{
    switch (quantity) {
    case kVoltage: return "Voltage (V)";
    case kCurrent: return "Current (A)";
    case kPower: return "Power (W)";
    case kCharge: return "Charge (Ah)";
    default: return "Energy (Wh)";
    }
}

double QuantityValue(const Recording& recording, Quantity quantity, std::size_t row)
{
    switch (quantity) {
    case kVoltage: return recording.volts[row];
    case kCurrent: return recording.amperes[row];
    case kPower: return recording.Watts(row);
    case kCharge: return recording.ampereHours[row];
    default: return recording.wattHours[row];
    }
}

RecordingPlot::RecordingPlot(QWidget* parent) : QCustomPlot(parent), ticker_(new TimeTicker)
{
    // Rebuild() adds one legend entry per file by hand; automatic entries would repeat each file
    // for every chart.
    setAutoAddPlottableToLegend(false);
    plotLayout()->clear();  // the charts are made by Rebuild
    // clear() above deleted the default legend, so the pointer must not be kept.
    legend = nullptr;
    margins_ = new QCPMarginGroup(this);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNoAntialiasingOnDrag(true);
    setBackground(Qt::white);
    connect(this, &QCustomPlot::beforeReplot, this, [this] { UpdateEnvelopes(); });
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& rect, QMouseEvent*) {
        // A box dragged with Ctrl: the time it spans, every value axis as it was.
        QCPAxis* axis = rects_[kVoltage] ? rects_[kVoltage]->axis(QCPAxis::atBottom) : nullptr;
        for (QCPAxisRect* r : rects_) axis = axis ? axis : (r ? r->axis(QCPAxis::atBottom) : nullptr);
        if (!axis || rect.width() < 2) return;
        const double a = axis->pixelToCoord(rect.left()), b = axis->pixelToCoord(rect.right());
        SetTimeRange(std::min(a, b), std::max(a, b));
        if (onUserView) onUserView();
        replot();
    });
    Rebuild();
}

void RecordingPlot::SetRecordings(std::vector<const Recording*> recordings)
{
    recordings_ = std::move(recordings);
    // Summaries of the old recordings would otherwise be reused when the new list has the same
    // length, since Rebuild() compares only the counts.
    blocks_.clear();
    Rebuild();
    ResetView();
}

// Queued, so calls made before the event loop runs end in one replot, which also takes in rows
// appended since the last.
void RecordingPlot::Refresh() { replot(QCustomPlot::rpQueuedReplot); }

// Rebuild() makes new axes, so the time range is read before it and set again after it. Hiding the
// last shown quantity brings voltage back, so at least one chart remains. The caller has to
// replot.
void RecordingPlot::ShowQuantity(Quantity quantity, bool shown)
{
    if (shown_[quantity] == shown) return;
    const QCPRange time = TimeRange();
    shown_[quantity] = shown;
    if (std::none_of(shown_.begin(), shown_.end(), [](bool s) { return s; })) shown_[kVoltage] = true;
    Rebuild();
    SetTimeRange(time.lower, time.upper);
}

void RecordingPlot::SetTimeAxis(TimeAxis axis)
{
    timeAxis_ = axis;
    // All time axes share this ticker, so one change reaches every chart.
    ticker_->mode = axis;
    replot();
}

QCPAxis* RecordingPlot::ValueAxis(Quantity quantity) const
{
    return rects_[quantity] ? rects_[quantity]->axis(QCPAxis::atLeft) : nullptr;
}

QCPAxis* RecordingPlot::TimeAxisOf(Quantity quantity) const
{
    return rects_[quantity] ? rects_[quantity]->axis(QCPAxis::atBottom) : nullptr;
}

void RecordingPlot::Rebuild()
{
    // Graphs and items refer to the axes, so they go before the layout that owns the charts. The
    // pointers in rects_, graphs_ and cursorLines_ are dangling after that and are reset before
    // anything new is created.
    clearGraphs();
    clearItems();
    plotLayout()->clear();
    legend = nullptr;
    rects_.fill(nullptr);
    graphs_.assign(recordings_.size(), {});
    // Hiding or showing a quantity keeps the summaries: each block covers all quantities, shown or
    // not.
    if (blocks_.size() != recordings_.size()) blocks_.assign(recordings_.size(), {});
    for (auto& lines : cursorLines_) lines.clear();
    if (!recordings_.empty() && recordings_[0]->startUtcMilliseconds) {
        ticker_->startUtcMilliseconds = *recordings_[0]->startUtcMilliseconds;
        ticker_->utcOffsetMinutes = recordings_[0]->utcOffsetMinutes;
    }

    int row = 0;
    QCPAxisRect* last = nullptr;
    for (int q = 0; q < kQuantities; ++q) {
        if (!shown_[q]) continue;
        auto* rect = new QCPAxisRect(this);
        plotLayout()->addElement(row++, 0, rect);
        // A common margin group gives the charts equal left and right edges, so one moment stands
        // at the same x in all of them.
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        rects_[q] = rect;
        last = rect;
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        QCPAxis* value = rect->axis(QCPAxis::atLeft);
        time->setTicker(ticker_);
        time->setTickLabels(false);
        value->setLabel(QuantityLabel(static_cast<Quantity>(q)));
        value->setNumberFormat("g");
        value->setNumberPrecision(6);
        rect->setRangeDragAxes(time, value);
        rect->setRangeZoomAxes(time, value);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& range) {
            // Setting the other axes emits rangeChanged again; the flag ends that at the first
            // level.
            if (syncing_) return;
            syncing_ = true;
            for (QCPAxisRect* other : rects_) {
                if (other) other->axis(QCPAxis::atBottom)->setRange(range);
            }
            syncing_ = false;
        });
        connect(value, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, q] {
            if (!scaling_) autoscale_[q] = false;  // the user zoomed or dragged this axis
        });
        for (std::size_t k = 0; k < recordings_.size(); ++k) {
            QCPGraph* graph = addGraph(time, value);
            QPen pen(kColors[k % std::size(kColors)]);
            pen.setWidthF(1);
            graph->setPen(pen);
            graph->setAdaptiveSampling(false);  // the data is an envelope already
            graph->setName(QString::fromStdString(FileName(recordings_[k]->path)));
            graphs_[k][q] = graph;
        }
        for (int c = 0; c < 2; ++c) {
            auto* line = new QCPItemStraightLine(this);
            line->setClipAxisRect(rect);
            line->point1->setAxes(time, value);
            line->point2->setAxes(time, value);
            line->setPen(QPen(c == 0 ? QColor(0, 0, 0) : QColor(110, 110, 110), 1, Qt::DashLine));
            line->setVisible(false);
            cursorLines_[c].push_back(line);
        }
    }
    if (last) {
        last->axis(QCPAxis::atBottom)->setTickLabels(true);
        // The legend names the files, in the top chart.
        QCPAxisRect* top = nullptr;
        for (QCPAxisRect* r : rects_) top = top ? top : r;
        legend = new QCPLegend;
        top->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
        legend->setLayer("legend");
        legend->setBrush(QColor(255, 255, 255, 220));
        legend->setVisible(!recordings_.empty());
        for (auto& graphs : graphs_) {
            for (QCPGraph* g : graphs) {
                if (g) {
                    g->addToLegend(legend);
                    break;
                }
            }
        }
    }
    // The cursor lines are new and hidden, so the kept positions are applied again, snapped to the
    // first recording's rows.
    for (int c = 0; c < 2; ++c) SetCursor(c, cursors_[c]);
}

void RecordingPlot::ResetView()
{
    const QCPRange full = FullTimeRange();
    autoscale_.fill(true);
    SetTimeRange(full.lower, full.upper);
}

void RecordingPlot::SetTimeRange(double from, double to)
{
    // Also catches a reversed range. A range of 10 to 10, as a single row gives, becomes 9.5 to
    // 10.5.
    if (!(to > from)) {
        from -= 0.5;
        to = from + 1;
    }
    for (QCPAxisRect* rect : rects_) {
        if (rect) rect->axis(QCPAxis::atBottom)->setRange(from, to);
    }
}

QCPRange RecordingPlot::TimeRange() const
{
    for (QCPAxisRect* rect : rects_) {
        if (rect) return rect->axis(QCPAxis::atBottom)->range();
    }
    return {};
}

QCPRange RecordingPlot::FullTimeRange() const
{
    // The ends start inverted, so if no recording has rows, from stays above to and the range
    // falls back to 0 to 1.
    double from = std::numeric_limits<double>::infinity(), to = -from;
    for (const Recording* r : recordings_) {
        if (r->Rows() == 0) continue;
        from = std::min(from, r->elapsed.front());
        to = std::max(to, r->elapsed.back());
    }
    if (from > to) return QCPRange(0, 1);
    return QCPRange(from, to);
}

void RecordingPlot::SetAutoscale(Quantity quantity, bool autoscale) { autoscale_[quantity] = autoscale; }

void RecordingPlot::UpdateEnvelopes()
{
    QCPAxisRect* first = nullptr;
    for (QCPAxisRect* rect : rects_) first = first ? first : rect;
    if (!first) return;
    QElapsedTimer timer;
    timer.start();
    const QCPRange range = first->axis(QCPAxis::atBottom)->range();
    // Columns of the widget's width: at least those of the chart, whose layout may be a step behind.
    const int width = std::max({1, first->width(), this->width()});
    // Pixel columns per second: 1000 columns over 500 s give 2, so a row 3.2 s after the left edge
    // falls into column 6. The lower bound avoids a division by zero.
    const double scale = width / std::max(range.size(), 1e-9);
    const double unit = TimeTicker::UnitFor(range.size());
    for (QCPAxisRect* rect : rects_) {
        if (rect && rect->axis(QCPAxis::atBottom)->tickLabels())
            rect->axis(QCPAxis::atBottom)->setLabel(timeAxis_ == TimeAxis::Clock
                                                        ? QStringLiteral("Clock time")
                                                        : QString("Elapsed time (%1)").arg(TimeTicker::UnitName(unit)));
    }

    std::array<double, kQuantities> low, high;
    // Left at infinity for a quantity without values, which the scaling at the end recognises by
    // low being above high.
    low.fill(std::numeric_limits<double>::infinity());
    high.fill(-std::numeric_limits<double>::infinity());
    std::vector<int> quantities;
    for (int q = 0; q < kQuantities; ++q) {
        if (shown_[q]) quantities.push_back(q);
    }
    pointsDrawn_ = 0;
    for (std::size_t k = 0; k < recordings_.size(); ++k) {
        const Recording& r = *recordings_[k];
        std::array<QVector<QCPGraphData>, kQuantities> data;
        const std::size_t n = r.Rows();
        std::size_t i0 = r.FirstRowFrom(range.lower), i1 = r.EndRowAfter(range.upper);
        // One row beyond either edge, so that the line runs on to the edge instead of ending at
        // the last row in view.
        if (i0 > 0) --i0;
        if (i1 < n) ++i1;
        if (i1 <= i0) i0 = i1 = 0;
        // Up to two rows per column are drawn as they are, since folding gives up to two points
        // per column and would save nothing: with 1000 columns, that is 2000 rows.
        const bool detail = i1 - i0 <= static_cast<std::size_t>(2 * width);
        for (int q : quantities) data[q].reserve(static_cast<int>(std::min<std::size_t>(i1 - i0, 4 * width + 16)));

        // One pixel column's lowest and highest value of each quantity, drawn in the order they came.
        struct Column {
            double low, high;
            std::size_t lowRow, highRow;
            bool any = false;
        };
        std::array<Column, kQuantities> columns{};
        auto add = [&](int q, double key, double value) {
            data[q].push_back(QCPGraphData(key, value));
            // NaN goes to the graph, where it breaks the line, but is kept out of the extent used
            // for scaling.
            if (!std::isnan(value)) {
                low[q] = std::min(low[q], value);
                high[q] = std::max(high[q], value);
            }
        };
        auto flush = [&] {
            for (int q : quantities) {
                Column& c = columns[q];
                if (!c.any) continue;
                // Adding the pair in row order keeps the times rising: a high at row 100 and a low
                // at row 120 give the high first. If both are the same row, as in a column of
                // equal values, one point is enough.
                const bool lowFirst = c.lowRow <= c.highRow;
                add(q, r.elapsed[lowFirst ? c.lowRow : c.highRow], lowFirst ? c.low : c.high);
                if (c.lowRow != c.highRow) add(q, r.elapsed[lowFirst ? c.highRow : c.lowRow], lowFirst ? c.high : c.low);
                c.any = false;
            }
        };
        auto merge = [&](int q, double v, std::size_t row) {
            Column& c = columns[q];
            if (!c.any) {
                c = {v, v, row, row, true};
                return;
            }
            // Strict comparisons keep the earlier row among equal values.
            if (v < c.low) {
                c.low = v;
                c.lowRow = row;
            }
            if (v > c.high) {
                c.high = v;
                c.highRow = row;
            }
        };
        UpdateBlocks(k);
        const std::vector<BlockStats>& blocks = blocks_[k];
        // A value no real column has, so the next row opens a new one.
        long current = LONG_MIN;
        for (std::size_t row = i0; row < i1;) {
            const double t = r.elapsed[row];
            const bool gapBefore = row > i0 && t - r.elapsed[row - 1] > kGap;
            if (gapBefore) {
                flush();
                // A NaN point halfway breaks the line: rows at 10 s and 14 s get one at 12 s.
                // Resetting `current` keeps rows on both sides of the gap from sharing a column.
                for (int q : quantities) data[q].push_back(QCPGraphData((t + r.elapsed[row - 1]) / 2, qQNaN()));
                current = LONG_MIN;
            }
            if (detail) {
                for (int q : quantities) add(q, t, QuantityValue(r, static_cast<Quantity>(q), row));
                ++row;
                continue;
            }
            const long column = static_cast<long>(std::floor((t - range.lower) * scale));
            if (column != current) {
                flush();
                current = column;
            }
            // A whole block of rows inside this pixel column is taken from its summary.
            if (row % kBlockRows == 0 && row + kBlockRows <= i1 && row / kBlockRows < blocks.size()) {
                const BlockStats& block = blocks[row / kBlockRows];
                const double end = r.elapsed[row + kBlockRows - 1];
                // Times rise from row to row, so with the first and last row in this column all
                // between are too. `whole` rules out a gap or NaN inside, which the summary would
                // hide. Otherwise the rows are taken singly until the next block begins.
                if (block.whole && static_cast<long>(std::floor((end - range.lower) * scale)) == column) {
                    for (int q : quantities) {
                        merge(q, block.low[q], row + block.lowAt[q]);
                        merge(q, block.high[q], row + block.highAt[q]);
                    }
                    row += kBlockRows;
                    continue;
                }
            }
            for (int q : quantities) {
                const double v = QuantityValue(r, static_cast<Quantity>(q), row);
                // A NaN starting a column would stay its low and high, as no comparison with NaN
                // is true.
                if (!std::isnan(v)) merge(q, v, row);
            }
            ++row;
        }
        flush();
        for (int q : quantities) {
            pointsDrawn_ += static_cast<std::size_t>(data[q].size());
            // `true` tells QCustomPlot that the points are already sorted by time, so they must
            // have been added in that order.
            graphs_[k][q]->data()->set(data[q], true);
        }
    }
    envelopeMilliseconds_ = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    scaling_ = true;
    for (int q : quantities) {
        if (!autoscale_[q] || !(low[q] <= high[q])) continue;
        double pad = (high[q] - low[q]) * 0.05;
        // A flat line has no height to take 5 % of: a steady 12 V gets 0.6 on either side, a
        // steady 0 gets 0.01.
        if (pad == 0) pad = std::max(std::abs(high[q]) * 0.05, 0.01);
        rects_[q]->axis(QCPAxis::atLeft)->setRange(low[q] - pad, high[q] + pad);
    }
    scaling_ = false;
}

void RecordingPlot::UpdateBlocks(std::size_t k)
{
    // Only whole blocks are summed up; a growing recording's new blocks are added as they fill.
    const Recording& r = *recordings_[k];
    std::vector<BlockStats>& blocks = blocks_[k];
    // Continues after the blocks already made, so rows once summed up must not change afterwards.
    for (std::size_t first = blocks.size() * kBlockRows; first + kBlockRows <= r.Rows(); first += kBlockRows) {
        BlockStats block{};
        block.whole = true;
        // Stops at the first gap or NaN. Such a block is stored all the same, because
        // UpdateEnvelopes() finds blocks by row / kBlockRows.
        for (std::size_t i = 0; i < kBlockRows && block.whole; ++i) {
            const std::size_t row = first + i;
            if (i > 0 && r.elapsed[row] - r.elapsed[row - 1] > kGap) block.whole = false;
            for (int q = 0; q < kQuantities; ++q) {
                const double v = QuantityValue(r, static_cast<Quantity>(q), row);
                if (std::isnan(v)) block.whole = false;
                if (i == 0 || v < block.low[q]) {
                    block.low[q] = v;
                    // The offset is stored in eight bits, so kBlockRows may not exceed 256.
                    block.lowAt[q] = static_cast<std::uint8_t>(i);
                }
                if (i == 0 || v > block.high[q]) {
                    block.high[q] = v;
                    block.highAt[q] = static_cast<std::uint8_t>(i);
                }
            }
        }
        blocks.push_back(block);
    }
}

double RecordingPlot::NearestRowTime(double seconds) const
{
    if (recordings_.empty() || recordings_[0]->Rows() == 0) return seconds;
    const Recording& r = *recordings_[0];
    // Past the end, the last row is taken. With rows at 10 and 11 s, 10.4 goes to 10 and 10.5, a
    // tie, to 11.
    const std::size_t after = std::min(r.FirstRowFrom(seconds), r.Rows() - 1);
    if (after > 0 && seconds - r.elapsed[after - 1] < r.elapsed[after] - seconds) return r.elapsed[after - 1];
    return r.elapsed[after];
}

void RecordingPlot::SetCursor(int cursor, std::optional<double> seconds)
{
    if (seconds) seconds = NearestRowTime(*seconds);
    cursors_[cursor] = seconds;
    for (QCPItemStraightLine* line : cursorLines_[cursor]) {
        line->setVisible(seconds.has_value());
        if (seconds) {
            // Two points with the same time make the line vertical; the values 0 and 1 only have
            // to differ.
            line->point1->setCoords(*seconds, 0);
            line->point2->setCoords(*seconds, 1);
        }
    }
}

std::vector<RangeSummary> RecordingPlot::BetweenCursors() const
{
    std::vector<RangeSummary> between;
    if (!cursors_[0] || !cursors_[1]) return between;
    const double from = std::min(*cursors_[0], *cursors_[1]), to = std::max(*cursors_[0], *cursors_[1]);
    // One summary per recording in the order of recordings_, which ReadoutText() uses to pair them
    // with file names.
    for (const Recording* r : recordings_) between.push_back(Summarize(*r, from, to));
    return between;
}

QString RecordingPlot::ReadoutText() const
{
    QString text;
    const bool several = recordings_.size() > 1;
    for (int c = 0; c < 2; ++c) {
        if (!cursors_[c]) continue;
        const double t = *cursors_[c];
        text += QString("Cursor %1: %2 s").arg(c + 1).arg(QString::number(t, 'f', 3));
        if (!recordings_.empty() && recordings_[0]->startUtcMilliseconds) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(
                *recordings_[0]->startUtcMilliseconds + static_cast<std::int64_t>(std::llround(t * 1000)),
                QTimeZone(recordings_[0]->utcOffsetMinutes * 60));
            text += " (" + when.toString("HH:mm:ss.zzz") + ")";
        }
        for (const Recording* r : recordings_) {
            if (r->Rows() == 0) continue;
            // The cursor stands on a row of the first recording; another may have none at that
            // time, so its next row is read, or its last when it ended earlier.
            const std::size_t row = std::min(r->FirstRowFrom(t), r->Rows() - 1);
            text += several ? QString("\n  %1:").arg(QString::fromStdString(FileName(r->path))) : QString();
            text += QString("  %1 V  %2 A  %3 W")
                        .arg(Number(r->volts[row]), Number(r->amperes[row]), Number(r->Watts(row)));
        }
        text += '\n';
    }
    const std::vector<RangeSummary> between = BetweenCursors();
    for (std::size_t k = 0; k < between.size(); ++k) {
        const RangeSummary& s = between[k];
        if (several) text += QString::fromStdString(FileName(recordings_[k]->path)) + ":\n";
        text += QString("Between: %1 s, %2 rows, charge %3 Ah, energy %4 Wh\n")
                    .arg(QString::number(std::abs(*cursors_[1] - *cursors_[0]), 'f', 3))
                    .arg(s.Rows())
                    .arg(Number(s.ampereHours), Number(s.wattHours));
        if (s.valued == 0) continue;
        text += QString("  V min %1  mean %2  max %3\n")
                    .arg(Number(s.volts.minimum), Number(s.volts.average), Number(s.volts.maximum));
        text += QString("  A min %1  mean %2  max %3\n")
                    .arg(Number(s.amperes.minimum), Number(s.amperes.average), Number(s.amperes.maximum));
        text += QString("  W min %1  mean %2  max %3\n")
                    .arg(Number(s.watts.minimum), Number(s.watts.average), Number(s.watts.maximum));
    }
    return text.trimmed();
}

void RecordingPlot::mousePressEvent(QMouseEvent* event)
{
    // Has to come first: the base class starts a drag or a box by the modes set here.
    PrepareInteraction(event->pos(), event->modifiers());
    if (onUserView && event->button() == Qt::LeftButton) onUserView();
    QCustomPlot::mousePressEvent(event);
}

void RecordingPlot::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes the box first; setting the mode to none earlier would cancel it.
    QCustomPlot::mouseReleaseEvent(event);
    setSelectionRectMode(QCP::srmNone);
}

void RecordingPlot::wheelEvent(QWheelEvent* event)
{
    PrepareInteraction(event->position().toPoint(), Qt::NoModifier);
    if (onUserView) onUserView();
    QCustomPlot::wheelEvent(event);
}

void RecordingPlot::PrepareInteraction(const QPoint& at, Qt::KeyboardModifiers modifiers)
{
    // Inside a chart the wheel and a drag change the time; on a value axis, that axis.
    for (QCPAxisRect* rect : rects_) {
        if (!rect) continue;
        const bool inside = rect->rect().contains(at);
        // QCustomPlot lets a value axis be dragged or zoomed only if its chart allows the vertical
        // direction, so that is enabled while the pointer is outside the plotting area.
        rect->setRangeDrag(inside ? Qt::Horizontal : Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoom(inside ? Qt::Horizontal : Qt::Horizontal | Qt::Vertical);
    }
    // Shift: a box zooms the time and the chart's values; Ctrl: a box zooms the time only.
    setSelectionRectMode(modifiers & Qt::ShiftModifier     ? QCP::srmZoom
                         : modifiers & Qt::ControlModifier ? QCP::srmCustom
                                                           : QCP::srmNone);
}
