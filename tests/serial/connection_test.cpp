/*
 * Presses the main form's buttons over pseudo-terminals and checks what a connection changes: the
 * device's line settings, the buttons and flags, the readings and the screen. A test makes its
 * devices or links first, then a Program, then picks port and speed by index in the Config
 * controls, since those choices are used when Connect is clicked. Bytes sent by the device reach
 * the readings on another thread, so tests wait for them and read them through a snapshot. A
 * failed connect leaves its message in the program's error list and the form disconnected. The
 * last test checks the wording for each cause directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "serial/open_failure.h"
#include "serial/serial_event.h"
#include "tests/support/lcd_probe.h"
#include "tests/support/program.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

const std::string kIdle = std::string("   Kestrov       ") + "      by Pellin";

class ConnectionTest : public ::testing::Test {
protected:
    RunFolder folder;
};

// Takes one snapshot, so the four texts belong to the same moment. The last two are the inputs
// still being filled; when both are empty the result ends in two bars.
std::string Texts()
{
    const ReadingSnapshot readings = SnapshotReadings();
    return readings.VoltageText + "|" + readings.CurrentText + "|" + readings.VoltageInput + "|" + readings.CurrentInput;
}

TEST_F(ConnectionTest, ConnectOpensTheChosenPortAndSpeedAndResetsTheReadings)
{
    PtyDevice device("COM3");
    Program program;
    // Both indexes count from zero: 2 is COM3 and 8 is 115200 baud.
    Config->RadioGroup1->SetItemIndex(2);
    Config->ComboBox1->SetItemIndex(8);
    {
        // Both inputs part-filled: a state the parser never leaves, so set by hand.
        std::lock_guard<std::mutex> lock(ReadingLock);
        VoltageInput = "12,3";
        CurrentInput = "1";
        ReadingMode = 2;
    }
    // Raised by hand so that the checks below can tell that connecting cleared them.
    DataFlag = true;
    ErrorFlag = true;
    // No tick until the zero screen is grabbed: on a busy machine the first one is due before
    // the grab and would draw over it.
    Form1->Timer1->SetEnabled(false);
    Form1->ConnectBtn->Click();
    // Stops here on an error, as the rest needs a connection. The message is evaluated on failure,
    // so front() is not called on an empty list.
    ASSERT_TRUE(program.errors.empty()) << program.errors.front();

    EXPECT_TRUE(ConnectedFlag);
    EXPECT_TRUE(Form1->DisconnectBtn->Enabled());
    EXPECT_FALSE(Form1->ConnectBtn->Enabled());
    EXPECT_FALSE(Form1->ConfigBtn->Enabled());
    EXPECT_EQ(Texts(), VoltageMask + "|" + CurrentMask + "||");
    EXPECT_FALSE(DataFlag);
    EXPECT_FALSE(ErrorFlag);
    EXPECT_EQ(SnapshotReadings().ReadingMode, 2);  // kept from before
    // The zero screen shows at once, before the first tick.
    EXPECT_EQ(ReadCells(program.GrabMain()), std::string("  0.00V  0.000A ") + "  0.00W    0.0O ");
    Form1->Timer1->SetEnabled(true);

    // Read back from the device's end of the line, so this is what the port was really set to.
    const LineSettings line = device.Settings();
    EXPECT_EQ(line.inputSpeed, 115200u);
    EXPECT_EQ(line.outputSpeed, 115200u);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.rtsCts);
    EXPECT_FALSE(line.xonXoff);

    device.Send("12,34V1,234A12,34V1,234A");
    // The bytes arrive on the event thread, hence the wait. The parser stores the locale's mark,
    // so the expected text is built with it and not with the comma that was sent.
    EXPECT_TRUE(WaitUntil([] { return SnapshotReadings().CurrentText == "1" + DecimalSeparatorText + "234"; }));
}

TEST_F(ConnectionTest, DisconnectShowsTheIdleScreenAndAReconnectUsesTheCurrentChoices)
{
    PtyDevice com1("COM1");
    PtyDevice com2("COM2");
    Program program;
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);
    // One tick called by hand puts the readings on the screen, so that the idle screen has
    // something to replace.
    Form1->Timer1Timer(nullptr);
    DataFlag = true;
    ErrorFlag = true;
    Form1->DisconnectBtn->Click();
    EXPECT_FALSE(ConnectedFlag);
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
    EXPECT_TRUE(Form1->ConfigBtn->Enabled());
    EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
    EXPECT_FALSE(DataFlag);
    EXPECT_FALSE(ErrorFlag);
    EXPECT_EQ(ReadCells(program.GrabMain()).substr(3, 7), "Kestrov");  // drawn over the readings at once

    // Index 1 is COM2 and index 0 is 2400 baud; the second connect has to take these and not the
    // ones of the first.
    Config->RadioGroup1->SetItemIndex(1);
    Config->ComboBox1->SetItemIndex(0);
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);
    EXPECT_EQ(com2.Settings().inputSpeed, 2400u);
    com2.Send("05,00V0,101A");
    EXPECT_TRUE(WaitUntil([] { return SnapshotReadings().CurrentText == "0" + DecimalSeparatorText + "101"; }));
    EXPECT_TRUE(program.errors.empty());
}

TEST_F(ConnectionTest, APortThatCannotOpenSaysWhyAndHowToFixItAndStaysDisconnected)
{
    PtyDevice com2("COM2");
    // The link exists but its target does not, which is reported as a missing device.
    std::filesystem::create_symlink("/nonexistent/ttyUSB9", "ports/COM4");
    // Another program holding COM2, the way the port layer itself locks a device.
    const int holder = ::open(com2.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // flock ties the lock to the open file description, so this separate open conflicts with the
    // program's own even within one process. LOCK_NB makes a lock already held fail here instead
    // of blocking the test.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    folder.WriteFile("notes.txt", "not a port");
    // /dev/null opens without trouble but is no terminal, so it gets other words than a missing
    // device.
    std::filesystem::create_symlink("/dev/null", "ports/COM1");
    std::filesystem::create_symlink(folder.Path() + "/notes.txt", "ports/COM3");
    struct Case {
        const char* name;
        int port;
        std::string expected;
    };
    const Case cases[] = {
        {"no such device", 3,
         "Cannot open COM4: no such device. Plug in the meter or link ports/COM4 to it (ln -s /dev/ttyUSB0 ports/COM4)."},
        {"in use", 1, "Cannot open COM2: the port is in use by another program. Close that program and connect again."},
        {"the null device", 0,
         "Cannot open COM1: ports/COM1 leads to /dev/null, which is not a serial port. Link ports/COM1 to the "
         "meter's device (ln -sf /dev/ttyUSB0 ports/COM1)."},
        {"a regular file", 2,
         "Cannot open COM3: ports/COM3 leads to " + folder.Path() + "/notes.txt, which is not a serial port. Link "
         "ports/COM3 to the meter's device (ln -sf /dev/ttyUSB0 ports/COM3)."},
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.errors.clear();
        Config->RadioGroup1->SetItemIndex(c.port);
        Form1->ConnectBtn->Click();
        // Comparing the whole list also checks that one click gives one message; the list is
        // cleared before each case for this.
        EXPECT_EQ(program.errors, std::vector<std::string>{c.expected});
        EXPECT_FALSE(ConnectedFlag);
        EXPECT_TRUE(Form1->ConnectBtn->Enabled());
        EXPECT_TRUE(Form1->ConfigBtn->Enabled());
        EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
    }
    ::close(holder);
    // Once the other program lets go, the same port connects.
    program.errors.clear();
    // Closing the holder's descriptor gave up its lock, and the four failures before have left
    // nothing that keeps this connect from working.
    Config->RadioGroup1->SetItemIndex(1);
    Form1->ConnectBtn->Click();
    EXPECT_TRUE(program.errors.empty());
    EXPECT_TRUE(ConnectedFlag);
}

// Each way an open can fail has its own words, naming what failed and what to do about it; the
// remedies name where the port and speed are chosen (the Config Panel, or kestrov-log's command line).
TEST(OpenFailureText, EachCauseHasItsOwnWords)
{
    // Name and target differ here, which gives the words "leads to". The case of /dev/ttyS1, where
    // both are the same, says plainly that it is not a serial port.
    const PortTarget linked{"ports/COM2", "/dev/null"};
    constexpr ChoiceMadeIn commandLine = ChoiceMadeIn::CommandLine;
    // The status and the system error count together: ERROR_NOT_SUPPORTED means a refused event
    // mask under mask_rejected but a device that is no port under port_not_opened. A case that
    // names no place for the choices takes the Config Panel.
    const struct {
        const char* name;
        int status;
        DWORD error;
        PortTarget target;
        std::string expected;
        ChoiceMadeIn choices = ChoiceMadeIn::ConfigPanel;
    } cases[] = {
        {"event mask refused", mask_rejected, ERROR_NOT_SUPPORTED, {},
         "Cannot open COM2: the port's driver refused the event mask. Unplug the meter's adapter, plug it in again "
         "and connect, or link ports/COM2 to another device."},
        {"time-outs refused", timeouts_rejected, ERROR_NOT_SUPPORTED, {},
         "Cannot open COM2: the port's driver refused the read time-outs. Unplug the meter's adapter, plug it in "
         "again and connect, or link ports/COM2 to another device."},
        {"line settings refused", settings_rejected, ERROR_INVALID_PARAMETER, {},
         "Cannot open COM2: the port refused the line settings (9600 baud, 8 data bits, no parity). Choose another "
         "speed in the Config Panel."},
        {"events missing", events_missing, ERROR_INVALID_HANDLE, {},
         "Cannot open COM2: the system could not make the events the connection waits on (out of memory or "
         "handles). Close other programs and connect again."},
        {"thread did not start", port_not_opened, ERROR_NOT_ENOUGH_MEMORY, {},
         "Cannot open COM2: the system could not start the connection's thread (out of memory or threads). Close "
         "other programs and connect again."},
        {"earlier connection still ending", port_not_opened, ERROR_BUSY, {},
         "Cannot open COM2: the previous connection has not ended yet. Wait a moment and connect again."},
        {"out of file descriptors", port_not_opened, ERROR_TOO_MANY_OPEN_FILES, {},
         "Cannot open COM2: too many files are open. Close other programs and connect again."},
        {"permission denied", port_not_opened, ERROR_ACCESS_DENIED, {},
         "Cannot open COM2: permission denied. Add your user to the dialout group (sudo adduser $USER dialout), "
         "log in again and connect."},
        {"link to a device that is no port", port_not_opened, ERROR_NOT_SUPPORTED, linked,
         "Cannot open COM2: ports/COM2 leads to /dev/null, which is not a serial port. Link ports/COM2 to the "
         "meter's device (ln -sf /dev/ttyUSB0 ports/COM2)."},
        {"built-in port that is no port", port_not_opened, ERROR_NOT_SUPPORTED, {"/dev/ttyS1", "/dev/ttyS1"},
         "Cannot open COM2: /dev/ttyS1 is not a serial port. Link ports/COM2 to the meter's device "
         "(ln -sf /dev/ttyUSB0 ports/COM2)."},
        {"no port chosen", no_port_name, ERROR_SUCCESS, {},
         "No serial port is chosen. Choose COM1 to COM4 in the Config Panel and connect again."},
        {"line settings refused, command line", settings_rejected, ERROR_INVALID_PARAMETER, {},
         "Cannot open COM2: the port refused the line settings (9600 baud, 8 data bits, no parity). Choose another "
         "speed with --speed.", commandLine},
        {"no port given, command line", no_port_name, ERROR_SUCCESS, {},
         "No serial port is chosen. Give --port COM1 to COM4 or a device path.", commandLine},
        {"busy, the same words on the command line", port_not_opened, ERROR_SHARING_VIOLATION, {},
         "Cannot open COM2: the port is in use by another program. Close that program and connect again.", commandLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenFailureText("COM2", 9600, c.status, c.error, c.target, c.choices), c.expected);
    }
}

}  // namespace
