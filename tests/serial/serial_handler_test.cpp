// The parser's handler on a real serial port object, fed by a pseudo-terminal playing the meter.
#include <gtest/gtest.h>

#include <string>

#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "serial/serial_event.h"
#include "serial/serial_handler.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

using namespace std::string_literals;

namespace {

class SerialHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        DecimalSeparatorText = ",";
    }
    void TearDown() override
    {
        Reset();
        DecimalSeparatorText.clear();
    }
    static void Reset() { ResetReadings({}, {}, 0); }
    static std::string Texts()
    {
        const ReadingSnapshot readings = SnapshotReadings();
        return readings.VoltageText + " " + readings.CurrentText;
    }
};

TEST_F(SerialHandler, EveryReceivedByteReachesTheParser)
{
    RunFolder folder{false};
    PtyDevice device("COM1");
    Tserial_event port;
    port.set_handler(SerialEventHandler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);

    // Each byte is acknowledged before the next read, so the whole stream must come through.
    device.Send("12,34V1,234A\n12,35V\0"s "1.000A");
    EXPECT_TRUE(WaitUntil([] { return Texts() == "12,35 1,000"; })) << Texts();
    port.close_port();
    EXPECT_TRUE(DataFlag);
    EXPECT_TRUE(ErrorFlag);  // the first unit letter after start
}

TEST_F(SerialHandler, IgnoresOtherEventsAndCallsWithoutAnObject)
{
    Tserial_event port;  // never opened: a parse or an acknowledge here would show in the flags
    for (const int event : {int{thread_started}, int{thread_stopped}, int{block_sent}, int{ring_detected},
                            int{carrier_detected}, int{carrier_lost}, 7, -1}) {
        SerialEventHandler(&port, event);
    }
    SerialEventHandler(nullptr, block_received);
    EXPECT_FALSE(DataFlag);
    EXPECT_FALSE(ErrorFlag);
}

}  // namespace
