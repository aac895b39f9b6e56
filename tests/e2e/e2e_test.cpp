// The whole program against the device simulator: a pseudo-terminal linked as ports/COM1, the
// four windows created as at start-up, Connect clicked, the display read back from the window's
// pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "reading/reading_state.h"
#include "tests/support/lcd_probe.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

namespace {

// Runs the event loop (timer ticks included) until the display reads `cells`, at most the limit.
bool DisplayShows(Program& program, const std::string& cells, std::chrono::seconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (ReadCells(program.GrabMain()) == cells) return true;
    }
    return false;
}

TEST(EndToEnd, ConnectShowsTheMetersReadingsAndDisconnectTheIdleScreen)
{
    RunFolder folder;
    // Both decimal marks, a line feed and a carriage return among the readings.
    folder.WriteFile("sequence.txt", "12,34V1,234A\n12.34V1.234A\r");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "sequence.txt", "--baud", "19200", "--rate", "40"});
    ASSERT_TRUE(WaitUntil([] { return std::filesystem::is_symlink("ports/COM1"); }));

    Program program;
    ASSERT_TRUE(program.errors.empty());
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(program.errors.empty()) << program.errors.front();
    EXPECT_TRUE(ConnectedFlag);
    EXPECT_FALSE(Form1->ConnectBtn->Enabled());
    EXPECT_FALSE(Form1->ConfigBtn->Enabled());

    const std::string readings = std::string(" 12.34V  1.234A ") + " 15.23W   10.0O ";
    EXPECT_TRUE(DisplayShows(program, readings)) << ReadCells(program.GrabMain());
    // The carriage return is malformed input: the error lamp lights now and then.
    Form1->DisconnectBtn->Click();
    EXPECT_FALSE(ConnectedFlag);
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
    EXPECT_EQ(ReadCells(program.GrabMain()), std::string("   Kestrov       ") + "      by Pellin");
    EXPECT_TRUE(DisplayShows(program, std::string("   Kestrov       ") + "      by Pellin"));
    EXPECT_TRUE(program.errors.empty());
}

TEST(EndToEnd, APortThatCannotOpenSaysWhyAndStaysDisconnected)
{
    RunFolder folder;
    Program program;
    Config->RadioGroup1->SetItemIndex(3);  // COM4: no link, and /dev/ttyS3 is no use here
    std::filesystem::create_directory("ports");
    std::filesystem::create_symlink("/nonexistent/ttyUSB9", "ports/COM4");
    Form1->ConnectBtn->Click();
    ASSERT_EQ(program.errors.size(), 1u);
    EXPECT_EQ(program.errors[0].rfind("Cannot open COM4: no such device. Plug in the meter or link ports/COM4 to it", 0), 0u)
        << program.errors[0];
    EXPECT_FALSE(ConnectedFlag);
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
    EXPECT_TRUE(Form1->ConfigBtn->Enabled());
    EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
}

}  // namespace
