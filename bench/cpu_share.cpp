// The program's share of one core while the simulator streams at 115200-baud pacing: the four
// windows as at start-up, Connect pressed, the event loop running with its 250 ms ticks and the
// graph plotting, for the given seconds (default 30). Prints the share of user plus system time.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <sys/resource.h>

#include "app/wmain.h"
#include "graph/graph.h"
#include "reading/reading_state.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

namespace {
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    // "idle": no connection; "plain": connected, graph window hidden and not plotting.
    const std::string mode = argc > 2 ? argv[2] : "";
    RunFolder folder;
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--baud", "115200"});
    if (!WaitUntil([] { return std::filesystem::is_symlink("ports/COM1"); })) {
        std::fprintf(stderr, "the simulator made no ports/COM1\n");
        return 1;
    }
    Program program;
    Form1->Show();
    if (mode != "plain") GraphFrm->Show();
    if (mode != "idle") Form1->ConnectBtn->Click();
    if (mode != "idle" && !ConnectedFlag) {
        std::fprintf(stderr, "connect failed: %s\n", program.errors.empty() ? "" : program.errors[0].c_str());
        return 1;
    }
    if (mode.empty()) GraphFrm->SpeedButton1->Click();  // plotting on
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The real message loop, sleeping between events, for the given time.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    Form1->DisconnectBtn->Click();
    const ReadingSnapshot last = SnapshotReadings();
    std::printf("last reading: %s V, %s A\n", last.VoltageText.c_str(), last.CurrentText.c_str());
    std::printf("cpu share at 115200 baud: %.2f %% of one core (%.2f s cpu in %.1f s)\n", 100.0 * cpu / wall, cpu, wall);
    return 0;
}
