/*
 * Keeps a window's stored corner unless its rectangle overlaps none of the monitors.
 */
#include "app/placement.h"

#include <algorithm>

namespace {

bool Overlaps(const TRect& a, const TRect& b)
{
    // Strict, so a window starting at 1920 misses a monitor ending there, and an empty rectangle
    // overlaps nothing.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) && std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

}  // namespace

TPoint PlaceOnMonitors(const TRect& window, const std::vector<TRect>& monitors, TPoint designed)
{
    const TPoint stored{window.Left, window.Top};
    if (monitors.empty()) return stored;
    for (const TRect& monitor : monitors)
        if (Overlaps(window, monitor)) return stored;
    const TRect& primary = monitors.front();
    // The designed position counts from the monitor's corner: 50 on one starting at 100 gives 150.
    return {primary.Left + designed.X, primary.Top + designed.Y};
}
