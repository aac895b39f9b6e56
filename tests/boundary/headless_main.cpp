// A program without a window, linked against kestrov_headless alone: it builds only if serial/
// and reading/ need nothing of the window side, and it parses a stream as the serial handler does.
#include <cstdio>
#include <string>

#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "serial/serial_event.h"
#include "serial/serial_handler.h"

int main()
{
    DecimalSeparatorText.assign(1, ',');
    int pairs = 0;
    SetReadingPairObserver([&pairs](const ReadingPair&) { ++pairs; });
    Tserial_event port;  // never opened: its construction and handler wiring link from here
    port.set_handler(SerialEventHandler);
    ParseReceivedText("12,34V1,234A12.35V1.235A");
    SetReadingPairObserver({});
    const ReadingSnapshot readings = SnapshotReadings();
    std::printf("%s V %s A, %d pairs\n", readings.VoltageText.c_str(), readings.CurrentText.c_str(), pairs);
    return readings.VoltageText == "12,35" && readings.CurrentText == "1,235" && pairs == 2 ? 0 : 1;
}
