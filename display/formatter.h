#pragma once
// The reading cells of the display: voltage and current as received, power and resistance
// computed from them. User-interface thread only; works on copies of the reading texts taken
// under the reading lock, and takes no lock itself.
#include <string>

// Cells 1, 2, 4, 5 (voltage) and 9, 11, 12, 13 (current), straight from the texts; the separators
// are left to the frame's dots, and characters that are not digits (or are missing) draw nothing.
void DrawVoltageAndCurrent(const std::string& voltageText, const std::string& currentText);

// Cells 16 to 21 (power, rounded up to hundredths of a watt) and 25 to 29 (resistance, truncated
// to tenths of an ohm, or the infinity or over-range picture). Draws nothing when a text is empty
// or has a character outside the reading set. Throws EConvertError when a text is not a number.
void DrawPowerAndResistance(const std::string& voltageText, const std::string& currentText);
