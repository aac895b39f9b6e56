// kestrov-log's cost, each figure beside its peers' in the same run:
//  1. full speed: the simulator sends a fixed sequence as fast as the reader takes it; readings
//     per second kestrov-log records into a file, and cat's pace through the same kind of line;
//  2. line rate: a sequence with a line feed after each reading (as a meter may send it; CuteCom
//     shows lines) paced to 115200 baud on three lines at once, read by kestrov-log writing CSV,
//     by cat and by CuteCom (Debian's Qt serial terminal, offscreen, bench/cutecom_peer.h;
//     skipped with a note when it is not installed). The share of a core each uses over the same
//     given seconds (default 30) once all read, the ratios, and kestrov-log's threads: CPU and
//     wake-ups (context switches) a second each. The targets are at most 0.15x CuteCom's CPU and
//     12 wake-ups a second over all of kestrov-log's threads.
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
#include <thread>
#include <vector>

#include "bench/cutecom_peer.h"
#include "bench/logger_runs.h"
#include "tests/support/process_stats.h"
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

    // 2. Line rate: all three at once, each on a line of its own, the same bytes; the stream runs on
    // for a while after the measured seconds, which start when all three read.
    {
        constexpr double kReadingsPerSecond = 11520.0 / (ReadingBytes + 1);
        const auto readings = static_cast<std::size_t>((seconds + 15) * kReadingsPerSecond);
        std::string sequence;
        for (const char c : Sequence(readings)) {
            sequence += c;
            if (c == 'A' && sequence.size() > 1) sequence += '\n';
        }
        folder.WriteFile("sequence.txt", sequence);
        const std::size_t bytes = sequence.size();
        auto logSim = StartSim(folder, "COM3", {"--baud", "115200"}, "log_bench");
        auto catSim = StartSim(folder, "COM4", {"--baud", "115200"}, "log_bench");
        ToolLaunch launch;
        launch.arguments = {"--port", "COM3", "--speed", "115200", "--quiet", "--out", folder.Path() + "/rate.csv"};
        ToolProcess log("kestrov-log", launch);
        auto cat = StartCat(folder, "COM4", folder.Path() + "/rate.cat");
        // CuteCom's line ends with the sequence (no --hold), and the simulator then says how many
        // readings went over it.
        std::unique_ptr<SimProcess> cutecomSim;
        std::unique_ptr<CuteComPeer> cutecom;
        const std::string cutecomSimOut = folder.Path() + "/cutecom-sim.txt";
        if (!FindOnPath("cutecom").empty()) {
            cutecomSim = std::make_unique<SimProcess>(
                std::vector<std::string>{"--dir", folder.Path() + "/ports", "--name", "COM5", "--sequence",
                                         folder.Path() + "/sequence.txt", "--once", "--baud", "115200"},
                cutecomSimOut);
            const std::string link = folder.Path() + "/ports/COM5";
            if (!WaitUntil([&] { return fs::is_symlink(fs::symlink_status(link)); }, 30s)) {
                std::fprintf(stderr, "log_bench: the simulator made no link %s\n", link.c_str());
                return 1;
            }
        }
        cutecom = CuteComPeer::Start(folder.Path(), folder.Path() + "/ports/COM5");
        if (cutecom && !cutecom->WaitOpen(30s)) cutecom.reset();
        WaitUntil([&] { return Lines(folder.Path() + "/rate.csv") >= 2; }, 30s);
        std::this_thread::sleep_for(1s);  // all readers settled into the stream

        const ThreadSamples logThreadsStart = SampleThreads(log.Pid());
        const double logStart = ProcessCpuSeconds(log.Pid());
        const double catStart = ProcessCpuSeconds(cat->Pid());
        const double cutecomStart = cutecom ? ProcessCpuSeconds(cutecom->Pid()) : 0;
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double logCpu = ProcessCpuSeconds(log.Pid()) - logStart;
        const double catCpu = ProcessCpuSeconds(cat->Pid()) - catStart;
        const double cutecomCpu = cutecom ? ProcessCpuSeconds(cutecom->Pid()) - cutecomStart : 0;
        const ThreadSamples logThreadsEnd = SampleThreads(log.Pid());

        // Every reading in the file, every byte through cat, and CuteCom took its whole line.
        const bool done = WaitUntil([&] { return Lines(folder.Path() + "/rate.csv") >= readings + 1; },
                                    std::chrono::seconds(seconds * 2 + 60));
        const bool catDone = WaitUntil([&] { return FileSize(folder.Path() + "/rate.cat") >= bytes; }, 60s);
        // The simulator's last line says "kestrov-sim: N readings sent", the leading "A" counted as one.
        long long cutecomTook = 0;
        if (cutecom) {
            cutecomSim->Wait(60s);
            const std::string said = ReadWholeFile(cutecomSimOut);
            const std::size_t last = said.rfind("kestrov-sim: ");
            if (last != std::string::npos &&
                std::sscanf(said.c_str() + last, "kestrov-sim: %lld readings sent", &cutecomTook) == 1)
                --cutecomTook;
        }
        log.Signal(SIGTERM);
        log.Wait(30s);
        cat->Signal(SIGTERM);
        cat->Wait(30s);

        std::printf("115200 baud line rate, a line feed after each reading, %.1f s measured while all read:\n", wall);
        std::printf("  kestrov-log %6.2f %% of a core (%.3f s CPU)%s\n", 100.0 * logCpu / wall, logCpu,
                    done ? "" : " (it did not record all readings)");
        std::printf("  cat         %6.2f %% of a core (%.3f s CPU)%s\n", 100.0 * catCpu / wall, catCpu,
                    catDone ? "" : " (it did not pass all bytes)");
        if (cutecom) {
            std::printf("  CuteCom     %6.2f %% of a core (%.3f s CPU)%s\n", 100.0 * cutecomCpu / wall, cutecomCpu,
                        cutecomTook >= static_cast<long long>(readings) ? "" : " (its line did not take all readings)");
        }
        std::printf("  kestrov-log / cat: %.2f\n", catCpu > 0 ? logCpu / catCpu : 0.0);
        if (cutecom) {
            std::printf("  kestrov-log / CuteCom: %.3f (target at most 0.15)\n",
                        cutecomCpu > 0 ? logCpu / cutecomCpu : 0.0);
        }
        const ThreadCost threads = ThreadCosts(logThreadsStart, logThreadsEnd, wall, "kestrov-log's threads:");
        std::printf("kestrov-log wake-ups a second over all threads: %.1f (target at most 12)\n",
                    threads.wakeUpsPerSecond);
        return done ? 0 : 1;
    }
}
