// The reading parser fed arbitrary bytes, one received byte at a time as the serial handler
// passes them. After every byte each reading text is its no-data mask or five characters that
// convert to a number; afterwards the formatter draws both texts without an error.
#include <cstdint>

#include "display/formatter.h"
#include "fuzz/fuzz_program.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"

namespace {

bool IsWholeReading(const std::string& text, const std::string& mask)
{
    long double value = 0;
    return text == mask || (text.size() == 5 && TryStrToFloat(text, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StartProgramOnce();
    if (size == 0) return 0;
    // The first byte plays the locale (comma or point) and the reading mode the last connection
    // left behind; the rest is the stream.
    FormatSettings().DecimalSeparator = (data[0] & 1) ? ',' : '.';
    DecimalSeparatorText = MakeDecimalSeparatorText();
    VoltageMask = MakeVoltageMask();
    CurrentMask = MakeCurrentMask();
    // As the connect command leaves the state.
    ResetReadings(VoltageMask, CurrentMask, static_cast<std::int16_t>((data[0] >> 1) % 3));

    // A text is checked when it changes: the same text against the same mask was found whole
    // already. The reset above leaves the masks, which are whole.
    std::string voltage = VoltageMask, current = CurrentMask;
    for (std::size_t i = 1; i < size; ++i) {
        const char byte = static_cast<char>(data[i]);
        ParseReceivedBlock(&byte, 1);
        const ReadingSnapshot readings = SnapshotReadings();
        if (readings.VoltageText != voltage) {
            voltage = readings.VoltageText;
            Require(IsWholeReading(voltage, VoltageMask), "voltage text '" + voltage + "' is not a reading");
        }
        if (readings.CurrentText != current) {
            current = readings.CurrentText;
            Require(IsWholeReading(current, CurrentMask), "current text '" + current + "' is not a reading");
        }
    }
    const ReadingSnapshot last = SnapshotReadings();
    voltage = last.VoltageText;
    current = last.CurrentText;
    ClearErrors();
    try {
        DrawVoltageAndCurrent(voltage, current);
        DrawPowerAndResistance(voltage, current);
    } catch (const Exception& e) {
        Require(false, "the formatter failed on '" + voltage + "' and '" + current + "': " + e.Message);
    }
    return 0;
}
