#include "display/formatter.h"

#include <cmath>

#include "display/lcd.h"
#include "platform/rtl/sysutils.h"
#include "reading/reading_state.h"

namespace {

// Character n of the text, counted from 1; a missing one is the zero byte, which draws nothing.
char CharAt(const std::string& text, int n)
{
    return n >= 1 && static_cast<std::size_t>(n) <= text.size() ? text[static_cast<std::size_t>(n) - 1] : '\0';
}

void DrawPower(float v, float i)
{
    // v * i * 100 is exact in long double; rounding it once to single keeps 1.10 V at 1 A at 1.10 W.
    const float p = static_cast<float>(static_cast<long double>(v) * i * 100);
    const double power = std::ceil(static_cast<double>(p)) * 0.01;
    const std::string t = FloatToStr(power);
    const int length = static_cast<int>(t.size());
    const int k = power >= 100 ? 2 : power >= 10 ? 1 : 0;  // characters in front of the units digit

    if (power >= 100) DrawDigit(CharAt(t, 1), 16); else DrawGlyph(Glyph::Blank, 16);
    if (power >= 10) DrawDigit(CharAt(t, k), 17); else DrawGlyph(Glyph::Blank, 17);
    DrawDigit(CharAt(t, k + 1), 18);
    if (length >= k + 3) DrawDigit(CharAt(t, k + 3), 20); else DrawGlyph(Glyph::Digit0, 20);
    if (length >= k + 4) DrawDigit(CharAt(t, k + 4), 21); else DrawGlyph(Glyph::Digit0, 21);
}

void DrawResistance(float v, float i)
{
    if (i == 0) {
        DrawInfiniteResistance();
        return;
    }
    const long double quotient = static_cast<long double>(v) / i;
    // Rounded once to single, so 12.00 V at 0.100 A is 120.0 ohm and not 119.9.
    const float tenths = static_cast<float>(quotient * 10);
    const double r = std::floor(static_cast<double>(tenths));
    // The field holds at most 999.9; a quotient just below 1000 can still round up to 10000 tenths.
    if (quotient >= 1000 || r >= 10000) {
        DrawResistanceOverRange();
        return;
    }
    const std::string u = FloatToStr(r);
    int j = 2;
    if (r >= 1000) DrawDigit(CharAt(u, 1), 25); else { DrawGlyph(Glyph::Blank, 25); j = 1; }
    if (r >= 100) DrawDigit(CharAt(u, j), 26); else { DrawGlyph(Glyph::Blank, 26); --j; }
    if (r >= 10) DrawDigit(CharAt(u, j + 1), 27); else { DrawGlyph(Glyph::Digit0, 27); --j; }
    DrawGlyph(Glyph::Dot, 28);
    DrawDigit(CharAt(u, j + 2), 29);
}

}  // namespace

void DrawVoltageAndCurrent(const std::string& voltageText, const std::string& currentText)
{
    // Blanks the leading zero below ten volts.
    if (voltageText >= "10") DrawDigit(CharAt(voltageText, 1), 1); else DrawGlyph(Glyph::Blank, 1);
    DrawDigit(CharAt(voltageText, 2), 2);
    DrawDigit(CharAt(voltageText, 4), 4);
    DrawDigit(CharAt(voltageText, 5), 5);
    DrawDigit(CharAt(currentText, 1), 9);
    DrawDigit(CharAt(currentText, 3), 11);
    DrawDigit(CharAt(currentText, 4), 12);
    DrawDigit(CharAt(currentText, 5), 13);
}

void DrawPowerAndResistance(const std::string& voltageText, const std::string& currentText)
{
    if (!IsReadingText(voltageText) || !IsReadingText(currentText)) return;
    if (voltageText.empty() || currentText.empty()) return;
    const float v = static_cast<float>(StrToFloat(voltageText));
    const float i = static_cast<float>(StrToFloat(currentText));
    DrawPower(v, i);
    DrawResistance(v, i);
}
