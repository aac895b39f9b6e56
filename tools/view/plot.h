#pragma once
// Recordings drawn on QCustomPlot: one chart a quantity (volts, amperes, watts; charge and
// energy on request) stacked over a shared time axis. What is drawn is a min/max envelope of the
// rows, one pair a pixel column, computed afresh for the view at each redraw: a file of millions
// of rows draws as fast as a small one, and zooming in shows every row. A gap of more than two
// seconds between rows is a break in the line. Two cursors measure between two moments.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "tools/view/range.h"
#include "tools/view/recording.h"

enum Quantity { kVoltage, kCurrent, kPower, kCharge, kEnergy, kQuantities };

enum class TimeAxis { Elapsed, Clock };

class TimeTicker;

class RecordingPlot : public QCustomPlot {
public:
    explicit RecordingPlot(QWidget* parent = nullptr);

    // The recordings, overlaid from their starts; the plot does not own them, and they may grow
    // (Refresh after rows were added).
    void SetRecordings(std::vector<const Recording*> recordings);
    void Refresh();
    // Which charts are shown; volts, amperes and watts at first.
    void ShowQuantity(Quantity quantity, bool shown);
    bool Shown(Quantity quantity) const { return shown_[quantity]; }
    void SetTimeAxis(TimeAxis axis);
    TimeAxis GetTimeAxis() const { return timeAxis_; }

    // The whole of the recordings, every value axis scaled to its data.
    void ResetView();
    void SetTimeRange(double from, double to);
    QCPRange TimeRange() const;
    // The first and last elapsed_s of all the recordings.
    QCPRange FullTimeRange() const;
    // A value axis scaled to the data in view at every redraw, or left as set.
    void SetAutoscale(Quantity quantity, bool autoscale);
    bool Autoscale(Quantity quantity) const { return autoscale_[quantity]; }
    QCPAxis* ValueAxis(Quantity quantity) const;
    QCPAxis* TimeAxisOf(Quantity quantity) const;

    // The cursors (0 and 1) at the row of the first recording nearest to `seconds`; nullopt
    // takes one away.
    void SetCursor(int cursor, std::optional<double> seconds);
    std::optional<double> Cursor(int cursor) const { return cursors_[cursor]; }
    // Between the cursors, for each recording: the rows from one to the other.
    std::vector<RangeSummary> BetweenCursors() const;
    // The readouts as text: time and values at each cursor, and what lies between them.
    QString ReadoutText() const;

    // Called when the user zooms or drags (the view is then the user's, not a live one).
    std::function<void()> onUserView;

    // The points drawn for a quantity of a recording at the last redraw (for tests and benchmarks).
    std::size_t PointsDrawn() const { return pointsDrawn_; }
    // How long the last redraw took to work out those points.
    double EnvelopeMilliseconds() const { return envelopeMilliseconds_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void PrepareInteraction(const QPoint& at, Qt::KeyboardModifiers modifiers);
    void Rebuild();
    void UpdateEnvelopes();
    // The block summaries of recording k brought up to its rows.
    void UpdateBlocks(std::size_t k);
    double NearestRowTime(double seconds) const;

    std::vector<const Recording*> recordings_;
    std::array<bool, kQuantities> shown_{true, true, true, false, false};
    std::array<bool, kQuantities> autoscale_{true, true, true, true, true};
    std::array<QCPAxisRect*, kQuantities> rects_{};
    std::vector<std::array<QCPGraph*, kQuantities>> graphs_;  // a recording's graphs
    std::array<std::vector<QCPItemStraightLine*>, 2> cursorLines_;
    // Each block of kBlockRows rows summed up (lowest and highest value of each quantity and
    // where they lie), so that a view of millions of rows reads a few thousand summaries instead.
    // A block with a gap or a reading that is not a number is not "whole" and is read row by row.
    static constexpr std::size_t kBlockRows = 64;
    struct BlockStats {
        std::array<double, kQuantities> low, high;
        std::array<std::uint8_t, kQuantities> lowAt, highAt;
        bool whole;
    };
    std::vector<std::vector<BlockStats>> blocks_;  // a recording's blocks
    std::array<std::optional<double>, 2> cursors_;
    QSharedPointer<TimeTicker> ticker_;
    TimeAxis timeAxis_ = TimeAxis::Elapsed;
    QCPMarginGroup* margins_ = nullptr;
    bool syncing_ = false;
    bool scaling_ = false;
    std::size_t pointsDrawn_ = 0;
    double envelopeMilliseconds_ = 0;
};

// The quantity's name with its unit, as the charts and readouts name it: "Voltage (V)".
QString QuantityLabel(Quantity quantity);
// A quantity's value in a row of a recording.
double QuantityValue(const Recording& recording, Quantity quantity, std::size_t row);
