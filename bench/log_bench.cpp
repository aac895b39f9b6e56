// kestrov-log's cost, each figure beside cat's in the same run:
//  1. full speed: the simulator sends a fixed sequence as fast as the reader takes it; readings
//     per second kestrov-log records into a file, and cat's pace through the same kind of line;
//  2. line rate: the same sequence paced to 115200 baud for the given seconds (default 30); the
//     share of a core that kestrov-log and cat each use, and the ratio.
// Usage: log_bench [seconds] [full-speed readings]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "bench/logger_runs.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t ReadingBytes = 12;

std::uintmax_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// cat on the line's device, raw, its bytes counted into a file.
std::unique_ptr<ToolProcess> StartCat(const RunFolder& folder, const std::string& name, const std::string& out)
{
    const std::string device = fs::read_symlink(folder.Path() + "/ports/" + name).string();
    ToolLaunch launch;
    launch.arguments = {"-c", "stty -F " + device + " raw -echo && exec cat " + device};
    launch.stdoutFile = out;
    return std::make_unique<ToolProcess>("/bin/sh", launch);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::size_t fullSpeedReadings = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000;
    RunFolder folder(false);

    // 1. Full speed.
    {
        folder.WriteFile("sequence.txt", Sequence(fullSpeedReadings));
        const std::size_t bytes = fullSpeedReadings * ReadingBytes + 1;
        auto sim = StartSim(folder, "COM1", {"--fast"}, "log_bench");
        const auto logStart = Clock::now();
        ToolLaunch launch;
        launch.arguments = {"--port", "COM1", "--speed", "115200", "--quiet", "--out", folder.Path() + "/full.csv"};
        ToolProcess log("kestrov-log", launch);
        if (!WaitUntil([&] { return Lines(folder.Path() + "/full.csv") >= fullSpeedReadings + 1; }, 600s)) {
            std::fprintf(stderr, "log_bench: kestrov-log recorded %zu of %zu readings\n",
                         Lines(folder.Path() + "/full.csv") - 1, fullSpeedReadings);
            return 1;
        }
        const double logSeconds = std::chrono::duration<double>(Clock::now() - logStart).count();
        log.Signal(SIGTERM);
        log.Wait();
        sim.reset();

        auto catSim = StartSim(folder, "COM2", {"--fast"}, "log_bench");
        const auto catStart = Clock::now();
        auto cat = StartCat(folder, "COM2", folder.Path() + "/full.cat");
        WaitUntil([&] { return FileSize(folder.Path() + "/full.cat") >= bytes; }, 600s);
        const double catSeconds = std::chrono::duration<double>(Clock::now() - catStart).count();
        cat.reset();
        catSim.reset();

        const double logRate = static_cast<double>(fullSpeedReadings) / logSeconds;
        const double catRate = static_cast<double>(fullSpeedReadings) / catSeconds;
        std::printf("full speed, %zu readings through a pseudo-terminal into a file:\n", fullSpeedReadings);
        std::printf("  kestrov-log %10.0f readings/s (%.2f s until the file held them all)\n", logRate, logSeconds);
        std::printf("  cat         %10.0f readings/s (%.2f s)\n", catRate, catSeconds);
        std::printf("  kestrov-log / cat: %.3f\n", logRate / catRate);
    }

    // 2. Line rate: both at once, each on a line of its own, the same bytes.
    {
        const std::size_t readings = static_cast<std::size_t>(seconds) * 960;
        folder.WriteFile("sequence.txt", Sequence(readings));
        auto logSim = StartSim(folder, "COM3", {"--baud", "115200"}, "log_bench");
        auto catSim = StartSim(folder, "COM4", {"--baud", "115200"}, "log_bench");
        ToolLaunch launch;
        launch.arguments = {"--port", "COM3", "--speed", "115200", "--quiet", "--out", folder.Path() + "/rate.csv"};
        ToolProcess log("kestrov-log", launch);
        auto cat = StartCat(folder, "COM4", folder.Path() + "/rate.cat");
        const auto start = Clock::now();
        const bool done = WaitUntil([&] { return Lines(folder.Path() + "/rate.csv") >= readings + 1; },
                                    std::chrono::seconds(seconds * 3 + 60));
        WaitUntil([&] { return FileSize(folder.Path() + "/rate.cat") >= readings * ReadingBytes + 1; }, 60s);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        rusage logUsage{}, catUsage{};
        log.Signal(SIGTERM);
        log.Wait(30s, &logUsage);
        cat->Signal(SIGTERM);
        cat->Wait(30s, &catUsage);
        const double logShare = 100.0 * CpuSeconds(logUsage) / wall;
        const double catShare = 100.0 * CpuSeconds(catUsage) / wall;
        std::printf("115200 baud line rate, %zu readings over %.1f s%s:\n", readings, wall,
                    done ? "" : " (kestrov-log did not record them all)");
        std::printf("  kestrov-log %6.2f %% of a core (%.3f s CPU)\n", logShare, CpuSeconds(logUsage));
        std::printf("  cat         %6.2f %% of a core (%.3f s CPU)\n", catShare, CpuSeconds(catUsage));
        std::printf("  kestrov-log / cat: %.2f\n", catShare > 0 ? logShare / catShare : 0.0);
        return done ? 0 : 1;
    }
}
