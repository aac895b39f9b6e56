/*
 * Draws voltage and current texts through the display formatter and checks which glyph lands in
 * which of the 32 LCD cells. An observer turns each glyph into one character of a 32-character
 * string, so an expected screen can be written as two rows of 16. The tick helper makes the
 * drawing calls in a fixed order while the observer is set. Texts must carry the decimal separator
 * in force, so the tests set the separator before they draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "display/formatter.h"
#include "display/lcd.h"
#include "platform/rtl/exceptions.h"
#include "reading/locale_texts.h"
#include "tests/support/separator_scope.h"

namespace {

// One character per glyph: digits as themselves, '_' Blank, '.' Dot, 'O' Ohm, '~' Inf,
// '>' Bigger; ' ' for a cell nothing was drawn in.
char GlyphChar(Glyph g)
{
    // The ten digit glyphs are taken to be consecutive from Digit0: Digit0 plus 7 gives '7', and a
    // glyph outside that run goes on to the switch.
    const int digit = static_cast<int>(g) - static_cast<int>(Glyph::Digit0);
    if (digit >= 0 && digit <= 9) return static_cast<char>('0' + digit);
    switch (g) {
    case Glyph::Blank: return '_';
    case Glyph::Dot: return '.';
    case Glyph::V: return 'V';
    case Glyph::A: return 'A';
    case Glyph::W: return 'W';
    case Glyph::Ohm: return 'O';
    case Glyph::Inf: return '~';
    case Glyph::Bigger: return '>';
    case Glyph::K: return 'K';
    // No expected row contains '?', so an unlisted glyph fails the comparison instead of passing
    // for a blank.
    default: return '?';
    }
}

// The two rows as a connected tick leaves them: readings, frame, power and resistance.
struct Screen {
    std::string row1 = std::string(16, ' ');
    std::string row2 = std::string(16, ' ');
};

Screen DrawTick(const std::string& voltage, const std::string& current)
{
    std::string cells(32, ' ');
    // Entries 0 to 15 are the first row and 16 to 31 the second; at() throws on a larger entry
    // rather than writing past the string. A cell drawn twice keeps the later glyph.
    SetGlyphObserver([&](Glyph g, unsigned entry) { cells.at(entry) = GlyphChar(g); });
    DrawVoltageAndCurrent(voltage, current);
    DrawMeasurementFrame();
    try {
        DrawPowerAndResistance(voltage, current);
    } catch (...) {
        // The observer refers to the local cells, so it has to go before the exception leaves this
        // function and destroys them.
        SetGlyphObserver(nullptr);
        throw;
    }
    SetGlyphObserver(nullptr);
    return {cells.substr(0, 16), cells.substr(16)};
}

struct TickCase {
    const char* name;
    const char* voltage;  // as received on a comma locale
    const char* current;
    const char* row1;
    const char* row2;
};

// Power is rounded to hundredths and resistance cut to tenths: 12.34 V at 1.234 A is 15.2276 W,
// shown as 15.23, while 9.87 / 1.000 is shown as 9.8. 99.99 / 0.101 is 990 on paper, but in single
// precision it falls just below and is cut to 989.9.
const TickCase kTicks[] = {
    {"leading zero of the voltage blanked", "09,87", "1,000", "__9.87V__1.000A_", "__9.87W____9.8O_"},
    {"ten volts shows its tens digit", "10,00", "1,000", "_10.00V__1.000A_", "_10.00W___10.0O_"},
    {"power rounded up to hundredths", "12,34", "1,234", "_12.34V__1.234A_", "_15.23W___10.0O_"},
    {"power with a three-character text", "24,00", "5,000", "_24.00V__5.000A_", "120.00W____4.8O_"},
    {"largest power", "99,99", "9,999", "_99.99V__9.999A_", "999.80W___10.0O_"},
    {"no current: zero power, infinite resistance", "12,34", "0,000", "_12.34V__0.000A_", "__0.00W____~__O_"},
    {"quotient of 2000 is over range", "20,00", "0,010", "_20.00V__0.010A_", "__0.20W___>_1KO_"},
    {"resistance truncated to tenths", "05,00", "0,101", "__5.00V__0.101A_", "__0.51W___49.5O_"},
    {"single precision keeps 1.10 W", "01,10", "1,000", "__1.10V__1.000A_", "__1.10W____1.1O_"},
    {"single precision keeps 120.0 ohm", "12,00", "0,100", "_12.00V__0.100A_", "__1.20W__120.0O_"},
    {"four resistance digits", "99,99", "0,101", "_99.99V__0.101A_", "_10.10W__989.9O_"},
    {"resistance below one tenth", "00,01", "9,999", "__0.01V__9.999A_", "__0.10W____0.0O_"},
    {"tenths rounding to 10000 are over range", "01,00", "0,001", "__1.00V__0.001A_", "__0.01W___>_1KO_"},
    // A sign has no cell: "-" draws nothing wherever it lands.
    {"negative voltage", "-1,00", "1,000", "__1.00V__1.000A_", "__ .00W____0. O_"},
    {"no-data masks", "00,00", "0,000", "__0.00V__0.000A_", "__0.00W____~__O_"},
};

TEST(Formatter, CellsOfEachReadingOnBothLocales)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope locale(separator);
        for (const TickCase& c : kTicks) {
            SCOPED_TRACE(std::string(c.name) + " with separator " + separator);
            std::string voltage = c.voltage, current = c.current;
            // '09,87' becomes '09.87' in the second round. The expected rows stay the same because
            // the mark is drawn as the Dot glyph either way.
            std::replace(voltage.begin(), voltage.end(), ',', separator);
            std::replace(current.begin(), current.end(), ',', separator);
            const Screen s = DrawTick(voltage, current);
            EXPECT_EQ(s.row1, c.row1);
            EXPECT_EQ(s.row2, c.row2);
        }
    }
}

TEST(Formatter, MasksOfEitherLocaleDrawTheNoDataScreen)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope locale(separator);
        // Both masks are made with this round's separator set. Zero current has to give the
        // infinity glyph even when the voltage is zero too.
        const Screen s = DrawTick(MakeVoltageMask(), MakeCurrentMask());
        EXPECT_EQ(s.row1, "__0.00V__0.000A_") << separator;
        EXPECT_EQ(s.row2, "__0.00W____~__O_") << separator;
    }
}

TEST(Formatter, TextsThatAreNotReadings)
{
    SeparatorScope locale(',');
    // What the frame alone leaves in the second row. Seeing it means the power and resistance step
    // drew nothing and threw nothing. '1' and '0,' do convert, to 1 and 0, hence 0.00 W and
    // infinity.
    const char* unpainted = "   .  W__     O_";
    struct Case { const char* name; const char* voltage; const char* current; const char* row1; const char* row2; };
    for (const Case& c : {Case{"colon in the voltage", "12:34", "1,234", "_12.34V__1.234A_", unpainted},
                          Case{"space in the current", "12,34", "1,2 4", "_12.34V__1.2 4A_", unpainted},
                          // A failed start-up leaves the masks empty: nothing to read, nothing to crash on.
                          Case{"empty texts", "", "", "__ .  V__ .   A_", unpainted},
                          Case{"short texts still convert", "1", "0,", "__ .  V__0.   A_", "__0.00W____~__O_"}}) {
        SCOPED_TRACE(c.name);
        const Screen s = DrawTick(c.voltage, c.current);
        EXPECT_EQ(s.row1, c.row1);
        EXPECT_EQ(s.row2, c.row2);
    }
}

TEST(Formatter, ATextThatIsNoNumberFailsWithTheConversionMessage)
{
    SeparatorScope locale(',');
    // Unlike '12:34', which quietly leaves the cells unpainted, this text has to raise
    // EConvertError out of DrawTick.
    try {
        DrawTick("+-,.1", "1,000");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'+-,.1' is not a valid floating point value");
    }
}

}  // namespace
