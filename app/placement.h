#pragma once
// Where a window with a stored position goes on the monitors there are now.
#include <vector>

#include "platform/vcl/types.h"

// The window's own top-left corner when any part of it lies on a monitor (negative positions on a
// monitor left of or above the primary one included); otherwise the designed position on the
// primary monitor, the first of the list. With no monitor known the window stays where it is.
TPoint PlaceOnMonitors(const TRect& window, const std::vector<TRect>& monitors, TPoint designed);
