/*
 * Runs PlaceOnMonitors over a table of stored positions and monitor layouts. A window that
 * overlaps some monitor by even one pixel keeps its stored position; otherwise it moves to the
 * designed point, counted from the corner of the first monitor listed. With an empty monitor list
 * the stored position stays.
 */
#include <gtest/gtest.h>

#include "app/placement.h"

namespace {

TEST(Placement, KeepsAWindowAnyMonitorShowsElseUsesTheDesignedPlaceOnThePrimary)
{
    const TRect primary{0, 0, 1920, 1080};
    const TRect leftOfPrimary{-1280, 0, 0, 1024};
    const TRect primaryRightOfOther{1280, 0, 3200, 1080};
    constexpr int w = 683, h = 173;
    const TPoint designed{223, 117};
    struct Case {
        const char* name;
        TPoint stored;
        std::vector<TRect> monitors;
        TPoint placed;
    };
    // The right and bottom edges do not belong to a monitor: x 1919 still overlaps one 1920 wide,
    // 1920 does not. The wrapped position is 99999 - 2 * 65536 = -31073, and the designed place on
    // the shifted primary is 1280 + 223 = 1503.
    const Case cases[] = {
        {"on the primary", {223, 117}, {primary}, {223, 117}},
        {"partly off the left edge", {-600, 40}, {primary}, {-600, 40}},
        {"one pixel on the bottom-right corner", {1919, 1079}, {primary}, {1919, 1079}},
        {"on a monitor left of the primary", {-1000, 200}, {primary, leftOfPrimary}, {-1000, 200}},
        {"that monitor unplugged", {-1000, 200}, {primary}, {223, 117}},
        {"far away", {99999, 99999}, {primary, leftOfPrimary}, {223, 117}},
        {"wrapped by the X server", {-31073, -31073}, {primary}, {223, 117}},
        {"just touching the right edge", {1920, 100}, {primary}, {223, 117}},
        {"just above the top", {100, -h}, {primary}, {223, 117}},
        {"primary not at the desktop's origin", {-5000, 0}, {primaryRightOfOther, {0, 0, 1280, 1024}}, {1503, 117}},
        {"no monitor known", {99999, 5}, {}, {99999, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPoint p = PlaceOnMonitors({c.stored.X, c.stored.Y, c.stored.X + w, c.stored.Y + h}, c.monitors, designed);
        EXPECT_EQ(p.X, c.placed.X);
        EXPECT_EQ(p.Y, c.placed.Y);
    }
}

}  // namespace
