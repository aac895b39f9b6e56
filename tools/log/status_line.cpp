/*
 * Builds the progress text from left to right: elapsed time and count, the latest volts, amps and
 * watts if the power is known, then the totals, and last the awaited port if one is named.
 */
#include "tools/log/status_line.h"

#include <cstdio>

#include "record/statistics.h"

namespace {

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The meter's text with "." as the mark, as the recording writes it.
std::string PointText(std::string text)
{
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

}  // namespace

std::string StatusText(const LogStatus& status)
{
    std::string text = ClockText(status.elapsed) + "  " + std::to_string(status.readings) +
                       (status.readings == 1 ? " reading" : " readings");
    // Without a power, the voltage and current are left out too, even when their texts are
    // present.
    if (status.watts) {
        text += "  " + PointText(status.voltage) + " V  " + PointText(status.current) + " A  " +
                Fixed(*status.watts, 2) + " W";
    }
    text += "  " + Fixed(status.ampereHours, 4) + " Ah  " + Fixed(status.wattHours, 3) + " Wh";
    if (!status.waitingFor.empty()) text += "  waiting for " + status.waitingFor;
    return text;
}
