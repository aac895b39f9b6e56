// Staying connected in the whole program with the simulator as the meter: unplugged and plugged in
// again a hundred times while connected, a short unplug that adds no charge, Disconnect while
// waiting, reconnecting off, and the connect at start with the meter present and absent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "app/command_line.h"
#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "tests/support/process_stats.h"
#include "tests/support/csv_rows.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/run_until.h"
#include "tests/support/serial_faults.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The process's own CPU time so far.
duration<double> CpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The meter unplugged: the simulator killed, its link left leading nowhere (as a by-id name does)
// or removed with it (its own way out). A killed simulator's link leads to its pseudo-terminal's
// number, which the system gives to the next pseudo-terminal made, maybe another test's: it is
// pointed at a name that stays missing, as a by-id name does while its device is away (no event
// runs in between, so the program cannot try the old one).
void Unplug(std::unique_ptr<SimProcess>& sim, bool leaveLink)
{
    sim->Signal(leaveLink ? SIGKILL : SIGTERM);
    ASSERT_GE(sim->Wait(), 0);
    sim.reset();
    if (leaveLink) {
        fs::remove("ports/COM1");
        fs::create_symlink("/nonexistent/serial/by-id/usb-meter", "ports/COM1");
    }
}

// The window as the user sees a connection: Disconnect enabled, Connect and Config not.
void ExpectConnectedButtons()
{
    EXPECT_TRUE(ConnectedFlag);
    EXPECT_TRUE(Form1->DisconnectBtn->Enabled());
    EXPECT_FALSE(Form1->ConnectBtn->Enabled());
    EXPECT_FALSE(Form1->ConfigBtn->Enabled());
}

void ExpectDisconnectedButtons()
{
    EXPECT_FALSE(ConnectedFlag);
    EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
    EXPECT_TRUE(Form1->ConfigBtn->Enabled());
}

bool Receiving() { return DataFlag.load() && SnapshotReadings().VoltageText != VoltageMask; }

TEST(StayingConnected, AHundredUnplugsAndReplugsResumeWithoutAClick)
{
    RunFolder folder;
    auto sim = StartSimulator();
    ASSERT_TRUE(sim);
    Program program;
    ASSERT_TRUE(Form1->ReconnectItem->Checked()) << "on by default";
    Form1->StartRecording();
    const std::string recording = Form1->RecordingName();
    ASSERT_TRUE(ConnectAndReceive());

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int Cycles = 20;  // each cycle takes up to two polls; the normal build does all 100
#else
    constexpr int Cycles = 100;
#endif
    int files = 0, threads = 0;
    long memory = 0;
    std::vector<double> resumeSeconds;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
        Unplug(sim, cycle % 2 == 0);
        ASSERT_TRUE(RunUntil([] { return Form1->WaitingForPort(); }, seconds(5))) << "the loss was not noticed";
        ExpectConnectedButtons();
        EXPECT_EQ(SnapshotReadings().VoltageText, VoltageMask) << "the no-data screen while waiting";
        if (cycle == 0) {
            // The lamp blinks: lit and dark in turn while waiting.
            EXPECT_TRUE(RunUntil([] { return Form1->WaitingLampLit(); }, seconds(2)));
            EXPECT_TRUE(RunUntil([] { return !Form1->WaitingLampLit(); }, seconds(2)));
            // What waiting costs: the real event loop for five seconds with the meter away.
            const auto cpuBefore = CpuTime();
            const int attemptsBefore = Form1->ReconnectAttempts();
            QEventLoop loop;
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            std::printf("waiting for the meter: %.3f %% of a core over 5 s, %d attempts\n",
                        100.0 * (CpuTime() - cpuBefore).count() / 5.0, Form1->ReconnectAttempts() - attemptsBefore);
        }

        sim = StartSimulator();
        ASSERT_TRUE(sim);
        const int attemptsAtReturn = Form1->ReconnectAttempts();
        DataFlag = false;
        const auto back = steady_clock::now();
        ASSERT_TRUE(RunUntil([] { return !Form1->WaitingForPort() && Receiving(); }, seconds(10)))
            << "readings did not resume";
        resumeSeconds.push_back(duration<double>(steady_clock::now() - back).count());
        // The first attempt after the meter's return opens it: readings resume within one poll.
        EXPECT_EQ(Form1->ReconnectAttempts() - attemptsAtReturn, 1);
        ExpectConnectedButtons();
        ASSERT_TRUE(program.errors.empty()) << program.errors.front();

        if (cycle == 0) {
            files = OpenFileCount();
            threads = ThreadCount();
            memory = ResidentKb();
        }
    }
    std::sort(resumeSeconds.begin(), resumeSeconds.end());
    std::printf("resumed after the meter's return: median %.2f s, longest %.2f s over %d cycles\n",
                resumeSeconds[resumeSeconds.size() / 2], resumeSeconds.back(), Cycles);
    std::printf("after cycle 1 / after cycle %d: descriptors %d / %d, threads %d / %d, resident %ld / %ld KiB\n",
                Cycles, files, OpenFileCount(), threads, ThreadCount(), memory, ResidentKb());
    EXPECT_EQ(OpenFileCount(), files);
    EXPECT_EQ(ThreadCount(), threads);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(ResidentKb() - memory, 4096) << "resident memory grew over the cycles";
#endif

    // The recording went on over the gaps, in the file it started with.
    EXPECT_TRUE(Form1->Recording());
    EXPECT_EQ(Form1->RecordingName(), recording);
    Form1->StopRecording();
    EXPECT_GT(fs::file_size(recording), 1000u);
    Disconnect();
    ExpectDisconnectedButtons();
}

// A meter that sends 5 A at 115200 baud on ports/COM1 of the current folder; null when its link did
// not appear.
std::unique_ptr<SimProcess> StartFiveAmpereMeter()
{
    std::error_code error;
    fs::remove("ports/COM1", error);
    if (!fs::exists("five_amperes.txt")) std::ofstream("five_amperes.txt") << "12,00V5,000A";
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--sequence", "five_amperes.txt", "--baud", "115200"});
    return WaitUntil([] { return fs::is_symlink("ports/COM1"); }) ? std::move(sim) : nullptr;
}

std::size_t RowsSoFar(const std::string& path) { return WholeRowsSoFar(ReadWholeFile(path)); }

TEST(StayingConnected, AShortUnplugAddsNoChargeToTheRecordingOrTheStatistics)
{
    // The meter is away for 0.3 s; the line is back at the next attempt, about a second after the
    // last reading. Nothing is integrated over that gap, however short.
    RunFolder folder;
    auto sim = StartFiveAmpereMeter();
    ASSERT_TRUE(sim);
    Program program;
    Form1->StartRecording();
    const std::string name = Form1->RecordingName();
    ASSERT_TRUE(ConnectAndReceive());
    ASSERT_TRUE(RunUntil([&] { return RowsSoFar(name) >= 500; }, seconds(10)));

    sim->Signal(SIGTERM);
    ASSERT_GE(sim->Wait(), 0);
    sim.reset();
    const auto unplugged = steady_clock::now();
    ASSERT_TRUE(RunUntil([] { return Form1->WaitingForPort(); }, seconds(5)));
    RunUntil([&] { return steady_clock::now() - unplugged >= milliseconds(300); }, seconds(1));
    sim = StartFiveAmpereMeter();
    ASSERT_TRUE(sim);
    ASSERT_TRUE(RunUntil([] { return !Form1->WaitingForPort(); }, seconds(5)));
    const std::size_t rowsBack = RowsSoFar(name);
    ASSERT_TRUE(RunUntil([&] { return RowsSoFar(name) >= rowsBack + 500; }, seconds(10)));
    Disconnect();
    Form1->StopRecording();
    const StatisticsSnapshot statistics = ProgramStatistics().Snapshot(steady_clock::now());
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();

    // 5 A over the time between the rows, but for the one gap: the longest step between two rows.
    std::istringstream lines(ReadWholeFile(name));
    std::string line;
    std::getline(lines, line);
    std::vector<double> elapsed;
    double charge = 0;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = CsvFields(line);
        ASSERT_EQ(fields.size(), 8u) << line;
        EXPECT_EQ(fields[3], "5.000") << line;
        elapsed.push_back(std::stod(fields[1]));
        charge = std::stod(fields[6]);
    }
    ASSERT_GE(elapsed.size(), 1000u);
    double gap = 0;
    for (std::size_t i = 1; i < elapsed.size(); ++i) gap = std::max(gap, elapsed[i] - elapsed[i - 1]);
    EXPECT_GE(gap, 0.3);
    // The times are whole milliseconds: three of them make an expectation, 5 A x 3 ms at most.
    EXPECT_NEAR(charge * 3600, 5 * (elapsed.back() - elapsed.front() - gap), 0.02)
        << "the gap of " << gap << " s was integrated";
    // The statistics count the same readings from the connect on (the last of the rows; a few came
    // while the connect was made).
    ASSERT_GT(statistics.readings, 500u);
    ASSERT_LE(statistics.readings, elapsed.size());
    const double sinceConnect = elapsed.back() - elapsed[elapsed.size() - statistics.readings] - gap;
    EXPECT_NEAR(statistics.ampereHours * 3600, 5 * sinceConnect, 0.02) << "the gap of " << gap << " s was integrated";
}

TEST(StayingConnected, DisconnectWhileWaitingStopsTheAttemptsAtOnce)
{
    RunFolder folder;
    auto sim = StartSimulator();
    ASSERT_TRUE(sim);
    Program program;
    ASSERT_TRUE(ConnectAndReceive());
    Unplug(sim, true);
    ASSERT_TRUE(RunUntil([] { return Form1->WaitingForPort(); }, seconds(5)));
    ASSERT_TRUE(RunUntil([] { return Form1->ReconnectAttempts() > 0; }, seconds(5)));

    Disconnect();
    const int attempts = Form1->ReconnectAttempts();
    EXPECT_FALSE(Form1->WaitingForPort());
    EXPECT_FALSE(Form1->ReconnectTimer->Enabled()) << "nothing left to try again";
    EXPECT_FALSE(Form1->WaitingLampLit());
    ExpectDisconnectedButtons();
    sim = StartSimulator();
    ASSERT_TRUE(sim);
    QApplication::processEvents();
    EXPECT_EQ(Form1->ReconnectAttempts(), attempts);
    EXPECT_FALSE(ConnectedFlag);
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

TEST(StayingConnected, WithReconnectingOffAnUnplugDisconnectsWithOneBox)
{
    RunFolder folder;
    auto sim = StartSimulator();
    ASSERT_TRUE(sim);
    {
        Program program;
        Form1->ReconnectItem->Click();
        EXPECT_FALSE(Form1->ReconnectItem->Checked());
        const int attempts = Form1->ReconnectAttempts();
        ASSERT_TRUE(ConnectAndReceive());
        Unplug(sim, true);
        ASSERT_TRUE(RunUntil([] { return !ConnectedFlag; }, seconds(5)));
        ExpectDisconnectedButtons();
        EXPECT_FALSE(Form1->ReconnectTimer->Enabled());
        ASSERT_EQ(program.errors.size(), 1u);
        EXPECT_NE(program.errors[0].find("COM1"), std::string::npos) << program.errors[0];
        EXPECT_NE(program.errors[0].find("Reconnect automatically"), std::string::npos) << program.errors[0];
        EXPECT_EQ(Form1->ReconnectAttempts(), attempts) << "no attempt to open it again";
    }
    // The choice is kept for the next start.
    LoadOwnSettings();
    EXPECT_FALSE(OwnSettings().ReadBool("Connection", "Reconnect", true));
    Program again;
    EXPECT_FALSE(Form1->ReconnectItem->Checked());
}

// The connect at start, asked for by --connect or by "Connect at start", with the meter there,
// missing (waited for), and missing with reconnecting off (the designed box).
TEST(StayingConnected, ConnectAtStart)
{
    struct Case {
        const char* name;
        bool byMenu, present, reconnect;
    };
    const Case cases[] = {
        {"--connect, meter present", false, true, true},
        {"menu, meter present", true, true, true},
        {"--connect, meter absent, waited for", false, false, true},
        {"menu, meter absent, waited for", true, false, true},
        {"--connect, meter absent, reconnecting off", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        std::unique_ptr<SimProcess> sim;
        if (c.present) {
            sim = StartSimulator();
            ASSERT_TRUE(sim);
        } else {
            fs::create_directory("ports");
            fs::create_symlink("/nonexistent/serial/by-id/usb-meter", "ports/COM1");
        }
        folder.WriteFile("Kestrov.ini", std::string("[Connection]\nReconnect=") + (c.reconnect ? "true" : "false") +
                                            "\nConnectAtStart=" + (c.byMenu ? "true" : "false") + "\n");
        Program program;
        EXPECT_EQ(Form1->ConnectAtStartItem->Checked(), c.byMenu);
        StartOptions options;
        options.connect = !c.byMenu;
        ApplyStartOptions(options);
        if (c.present) {
            ASSERT_TRUE(RunUntil([] { return ConnectedFlag && Receiving(); }));
        } else if (c.reconnect) {
            ASSERT_TRUE(RunUntil([] { return Form1->WaitingForPort(); }));
            ExpectConnectedButtons();
            sim = StartSimulator();
            ASSERT_TRUE(sim);
            ASSERT_TRUE(RunUntil([] { return !Form1->WaitingForPort() && Receiving(); }));
        } else {
            ASSERT_TRUE(RunUntil([&] { return !program.errors.empty(); }));
            EXPECT_EQ(program.errors[0].rfind("Cannot open COM1: no such device", 0), 0u) << program.errors[0];
            ExpectDisconnectedButtons();
            continue;
        }
        ExpectConnectedButtons();
        EXPECT_TRUE(program.errors.empty()) << program.errors.front();
        Disconnect();
    }
}

}  // namespace
