#include "graph/feed.h"

#include <cstdint>
#include <limits>

#include "graph/graph.h"
#include "platform/rtl/sysutils.h"

namespace {

// Five-digit readings can make a power of 10^11 steps: held at the chart's integer range
// instead of wrapping around to a wrong bar.
std::int32_t PlotValue(double value)
{
    const long long rounded = Round(value);
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded < low ? low : rounded > high ? high : rounded);
}

void Plot(TPerformanceGraph* chart, TColor color, double value)
{
    chart->DataPoint(color, PlotValue(value));
    chart->Update();
}

}  // namespace

void FeedGraphs(const std::string& voltageText, const std::string& currentText)
{
    // Each product is formed in extended precision and held as a double before rounding, so a
    // reading such as 12,45 plots the exact half 124,5 and rounds to the even 124.
    const double u = static_cast<double>(StrToFloat(voltageText) * 10);
    Plot(GraphFrm->UGraph, clRed, u);
    const double c = static_cast<double>(StrToFloat(currentText) * 100);
    Plot(GraphFrm->IGraph, clYellow, c);
    const double p = static_cast<double>(StrToFloat(voltageText) * StrToFloat(currentText) * 10);
    Plot(GraphFrm->PGraph, clGreen, p);
}
