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

std::string Texts()
{
    const ReadingSnapshot readings = SnapshotReadings();
    return readings.VoltageText + "|" + readings.CurrentText + "|" + readings.VoltageInput + "|" + readings.CurrentInput;
}

TEST_F(ConnectionTest, ConnectOpensTheChosenPortAndSpeedAndResetsTheReadings)
{
    PtyDevice device("COM3");
    Program program;
    Config->RadioGroup1->SetItemIndex(2);
    Config->ComboBox1->SetItemIndex(8);
    {
        // Both inputs part-filled: a state the parser never leaves, so set by hand.
        std::lock_guard<std::mutex> lock(ReadingLock);
        VoltageInput = "12,3";
        CurrentInput = "1";
        ReadingMode = 2;
    }
    DataFlag = true;
    ErrorFlag = true;
    Form1->ConnectBtn->Click();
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

    const LineSettings line = device.Settings();
    EXPECT_EQ(line.inputSpeed, 115200u);
    EXPECT_EQ(line.outputSpeed, 115200u);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.rtsCts);
    EXPECT_FALSE(line.xonXoff);

    device.Send("12,34V1,234A12,34V1,234A");
    EXPECT_TRUE(WaitUntil([] { return SnapshotReadings().CurrentText == "1" + DecimalSeparatorText + "234"; }));
}

TEST_F(ConnectionTest, DisconnectShowsTheIdleScreenAndAReconnectUsesTheCurrentChoices)
{
    PtyDevice com1("COM1");
    PtyDevice com2("COM2");
    Program program;
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);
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
    std::filesystem::create_symlink("/nonexistent/ttyUSB9", "ports/COM4");
    // Another program holding COM2, the way the port layer itself locks a device.
    const int holder = ::open(com2.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        const char* name;
        int port;
        const char* expected;
    };
    const Case cases[] = {
        {"no such device", 3,
         "Cannot open COM4: no such device. Plug in the meter or link ports/COM4 to it (ln -s /dev/ttyUSB0 ports/COM4)."},
        {"in use", 1, "Cannot open COM2: the port is in use by another program. Close that program and connect again."},
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.errors.clear();
        Config->RadioGroup1->SetItemIndex(c.port);
        Form1->ConnectBtn->Click();
        EXPECT_EQ(program.errors, std::vector<std::string>{c.expected});
        EXPECT_FALSE(ConnectedFlag);
        EXPECT_TRUE(Form1->ConnectBtn->Enabled());
        EXPECT_TRUE(Form1->ConfigBtn->Enabled());
        EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
    }
    ::close(holder);
    // Once the other program lets go, the same port connects.
    program.errors.clear();
    Form1->ConnectBtn->Click();
    EXPECT_TRUE(program.errors.empty());
    EXPECT_TRUE(ConnectedFlag);
}

}  // namespace
