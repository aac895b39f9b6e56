#pragma once
#include <functional>
#include <string>

// The display background in the backlight's colour: blue while on, navy while off; nothing for
// any other backlight state. UI thread only.
void PaintLcdBackground();

// True when the display's fixed cells show the text as it is: a voltage is two digits, the decimal
// mark and two digits; a current one digit, the mark and three digits. A sign, a mark in another
// place or a missing digit would be drawn as a different number.
bool ShowsVoltageFaithfully(const std::string& voltageText);
bool ShowsCurrentFaithfully(const std::string& currentText);

// Test seam: when set, called after each numbered step of the refresh tick (1 to 5), so a test
// can change the reading state between steps as the serial thread may.
using TickStepObserver = std::function<void(int step)>;
void SetTickStepObserver(TickStepObserver observer);

// Hook points for features beside the design, so that adding one touches no designed step. Work
// added here runs after the designed steps of every tick, in the order it was added; a lamp reason
// lights the Error lamp while it holds. A feature adds its hooks when the window makes it; the
// window clears them all when it goes. UI thread only.
void AddTickWork(std::function<void()> work);
void AddErrorLampReason(std::function<bool()> holds);
void ClearTickHooks();
