// Staying connected over pseudo-terminals: a line that hangs up is opened again once it is back
// (reconnecting on), or reported lost once (off); Disconnect ends the waiting at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "serial/open_failure.h"
#include "serial/reconnect.h"
#include "serial/serial_event.h"
#include "tests/serial/recorder.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using State = Reconnect::State;

class ReconnectTest : public ::testing::Test {
protected:
    // Connects, sees one byte arrive, then hangs the line up and polls until the loss shows.
    State ConnectAndLose(Reconnect& reconnect)
    {
        EXPECT_EQ(port.open_port("COM1", 115200, 0, 8, false), open_ok);
        reconnect.Connected("COM1", 115200);
        EXPECT_EQ(reconnect.Poll(), State::Connected);
        device->Send("1");
        EXPECT_TRUE(recorder.WaitForBytes(1));
        Unplug();
        State state = State::Connected;
        EXPECT_TRUE(WaitUntil([&] { return (state = reconnect.Poll()) != State::Connected; }));
        return state;
    }

    // Hung up; the link stays and leads nowhere, as a /dev/serial/by-id link does.
    void Unplug()
    {
        device.reset();
        std::filesystem::create_symlink("/nonexistent/ttyUSB0", "ports/COM1");
    }
    void PlugIn()
    {
        std::filesystem::remove("ports/COM1");
        device = std::make_unique<PtyDevice>("COM1");
    }

    RunFolder folder{false};
    std::unique_ptr<PtyDevice> device = std::make_unique<PtyDevice>("COM1");
    Recorder recorder;
    Tserial_event port;

    void SetUp() override { port.set_handler(&Recorder::Handler); }
    void TearDown() override { port.close_port(); }
};

TEST_F(ReconnectTest, ALostLineIsOpenedAgainOnceItIsBack)
{
    Reconnect reconnect(port);
    const auto beforeLoss = std::chrono::steady_clock::now();
    ASSERT_EQ(ConnectAndLose(reconnect), State::Waiting);
    EXPECT_EQ(reconnect.Attempts(), 0) << "the poll that finds the loss does not try yet";
    const auto waitingSince = reconnect.WaitingSince();
    EXPECT_GE(waitingSince, beforeLoss) << "the wait begins when the loss is noticed";
    EXPECT_EQ(reconnect.Poll(), State::Waiting) << "the port is still gone";
    EXPECT_EQ(reconnect.Attempts(), 1);
    EXPECT_EQ(reconnect.WaitingSince(), waitingSince) << "a failed attempt does not begin the wait anew";

    PlugIn();
    EXPECT_EQ(reconnect.Poll(), State::Connected);
    device->Send("23");
    ASSERT_TRUE(recorder.WaitForBytes(3));
    EXPECT_EQ(recorder.Bytes(), "123");
    EXPECT_EQ(reconnect.Poll(), State::Connected);
}

TEST_F(ReconnectTest, WithReconnectingOffALossIsReportedOnce)
{
    Reconnect reconnect(port);
    reconnect.SetEnabled(false);
    ASSERT_EQ(ConnectAndLose(reconnect), State::Lost);
    EXPECT_EQ(reconnect.Poll(), State::Idle) << "reported once";
    EXPECT_EQ(reconnect.Poll(), State::Idle);
    EXPECT_EQ(reconnect.Attempts(), 0) << "no attempt to open it again";
}

TEST_F(ReconnectTest, TurningReconnectingOffWhileWaitingReportsTheLoss)
{
    Reconnect reconnect(port);
    ASSERT_EQ(ConnectAndLose(reconnect), State::Waiting);
    reconnect.SetEnabled(false);
    PlugIn();
    EXPECT_EQ(reconnect.Poll(), State::Lost);
    EXPECT_EQ(reconnect.Poll(), State::Idle);
    EXPECT_EQ(reconnect.Attempts(), 0);
}

// A device that removes its ports/COM1 link when it goes makes COM1 the built-in /dev/ttyS0: the
// port is not tried until the link is back.
TEST_F(ReconnectTest, APortNameThatNowLeadsElsewhereIsNotTried)
{
    Reconnect reconnect(port);
    ASSERT_EQ(ConnectAndLose(reconnect), State::Waiting);
    std::filesystem::remove("ports/COM1");
    EXPECT_EQ(reconnect.Poll(), State::Waiting);
    EXPECT_EQ(reconnect.Attempts(), 0);
    PlugIn();
    EXPECT_EQ(reconnect.Poll(), State::Connected);
}

// A meter not plugged in at start is waited for wherever its name comes to lead.
TEST_F(ReconnectTest, APortAbsentAtTheStartIsWaitedFor)
{
    Reconnect reconnect(port);
    Unplug();
    const int status = port.open_port("COM1", 115200, 0, 8, false);
    ASSERT_TRUE(PortIsAbsent(status, port.open_error()));
    const auto beforeWait = std::chrono::steady_clock::now();
    reconnect.WaitFor("COM1", 115200);
    EXPECT_GE(reconnect.WaitingSince(), beforeWait);
    EXPECT_EQ(reconnect.Poll(), State::Waiting);
    PlugIn();
    EXPECT_EQ(reconnect.Poll(), State::Connected);
    device->Send("9");
    EXPECT_TRUE(recorder.WaitForBytes(1));

    Reconnect off(port);
    off.SetEnabled(false);
    off.WaitFor("COM1", 115200);
    EXPECT_EQ(off.Poll(), State::Idle) << "with reconnecting off nothing is waited for";
}

TEST_F(ReconnectTest, DisconnectEndsTheWaitingAtOnce)
{
    Reconnect reconnect(port);
    ASSERT_EQ(ConnectAndLose(reconnect), State::Waiting);
    const int attempts = reconnect.Attempts();
    reconnect.Disconnected();
    port.close_port();
    PlugIn();
    EXPECT_EQ(reconnect.Poll(), State::Idle);
    EXPECT_EQ(reconnect.Attempts(), attempts) << "no attempt after Disconnect";
}

}  // namespace
