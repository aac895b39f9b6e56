// The live feed's cost, each figure beside its reference in the same run:
//  1. line rate: two kestrov-log at once, each on a simulator line paced to 115200 baud with the
//     same readings for the given seconds (default 30), one plain and one with --mqtt (1 s) to a
//     mosquitto of its own and --metrics; the share of a core each uses, and the ratio (target at
//     most 1.1). Rounds alternate which line each one takes. Counted from 5 s after the start to
//     the end of the readings (/proc/PID/stat), so that starting up (loading the TLS library,
//     connecting) is left out; the whole run's CPU time is shown beside it.
//  2. every reading: kestrov-log --mqtt-interval 0 on a line sending as fast as it is read; the
//     state messages a subscriber receives per second, beside mosquitto_pub -l fed the same
//     payloads (the ones the subscriber received) into the same broker.
//  3. each option alone: four kestrov-log at once on four paced lines for the same seconds, plain,
//     --mqtt (1 s), --metrics and both; each one's CPU (steady, as in 1) over the plain one's. Given
//     another kestrov-log (an older build, say), a fifth runs it with both options beside them.
//     Each round moves every run to the next line.
// Usage: feed_bench [seconds] [full-speed readings] [rounds] [other kestrov-log]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/broker.h"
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

// User and system CPU seconds of a running process, from /proc/PID/stat.
double ProcessCpu(pid_t pid)
{
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits until the listener's count stops growing for `quiet` (or reaches `expected`); the time
// from its first message to its last.
struct Arrival {
    std::size_t messages = 0;
    double seconds = 0;
};
Arrival Watch(const MqttListener& listener, std::size_t expected, std::chrono::milliseconds quiet)
{
    std::size_t seen = 0;
    Clock::time_point first{}, last{};
    const auto limit = Clock::now() + 600s;
    while (Clock::now() < limit) {
        const std::size_t now = listener.Messages().size();
        const auto t = Clock::now();
        if (now > seen) {
            if (seen == 0) first = t;
            seen = now;
            last = t;
            if (seen >= expected) break;
        } else if (seen > 0 && t - last > quiet) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    return {seen, std::chrono::duration<double>(last - first).count()};
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::size_t fullSpeedReadings = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    const std::string otherLog = argc > 4 ? argv[4] : "";
    RunFolder folder(false);
    Broker broker(BrokerConfig(folder.Path()));
    int status = 0;

    // 1. Line rate, plain beside the feed.
    {
        const std::size_t readings = static_cast<std::size_t>(seconds) * 960;
        folder.WriteFile("sequence.txt", Sequence(readings));
        double plainCpu = 0, feedCpu = 0, wallTotal = 0, plainWhole = 0, feedWhole = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string plainPort = round % 2 ? "COM2" : "COM1", feedPort = round % 2 ? "COM1" : "COM2";
            auto sim1 = StartSim(folder, "COM1", {"--baud", "115200"}, "feed_bench");
            auto sim2 = StartSim(folder, "COM2", {"--baud", "115200"}, "feed_bench");
            const std::string plainCsv = folder.Path() + "/plain" + std::to_string(round) + ".csv";
            const std::string feedCsv = folder.Path() + "/feed" + std::to_string(round) + ".csv";
            ToolLaunch plainLaunch;
            plainLaunch.arguments = {"--port", plainPort, "--speed", "115200", "--quiet", "--out", plainCsv};
            plainLaunch.folder = folder.Path();
            ToolLaunch feedLaunch;
            feedLaunch.arguments = {"--port", feedPort, "--speed", "115200", "--quiet", "--out", feedCsv,
                                    "--mqtt", broker.Url(), "--mqtt-id", "bench", "--mqtt-interval", "1",
                                    "--metrics", std::to_string(FreeLocalPort())};
            feedLaunch.folder = folder.Path();
            ToolProcess plain("kestrov-log", plainLaunch);
            ToolProcess feed("kestrov-log", feedLaunch);
            std::this_thread::sleep_for(5s);  // start-up over: the steady state from here
            const double plainBefore = ProcessCpu(plain.Pid()), feedBefore = ProcessCpu(feed.Pid());
            const auto start = Clock::now();
            const bool done = WaitUntil([&] { return Lines(plainCsv) >= readings + 1 && Lines(feedCsv) >= readings + 1; },
                                        std::chrono::seconds(seconds * 3 + 60));
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            const double plainSteady = ProcessCpu(plain.Pid()) - plainBefore, feedSteady = ProcessCpu(feed.Pid()) - feedBefore;
            rusage plainUsage{}, feedUsage{};
            plain.Signal(SIGTERM);
            feed.Signal(SIGTERM);
            plain.Wait(30s, &plainUsage);
            feed.Wait(30s, &feedUsage);
            if (!done) {
                std::fprintf(stderr, "feed_bench: round %d did not record every reading (%zu and %zu of %zu)\n", round,
                             Lines(plainCsv) - 1, Lines(feedCsv) - 1, readings);
                status = 1;
            }
            std::printf("round %d: steady %.1f s: plain %.2f s CPU, with the feed %.2f s CPU (%.2f); whole run %.3f and %.3f s (%.2f)\n",
                        round, wall, plainSteady, feedSteady, plainSteady > 0 ? feedSteady / plainSteady : 0.0,
                        CpuSeconds(plainUsage), CpuSeconds(feedUsage),
                        CpuSeconds(plainUsage) > 0 ? CpuSeconds(feedUsage) / CpuSeconds(plainUsage) : 0.0);
            plainCpu += plainSteady;
            feedCpu += feedSteady;
            plainWhole += CpuSeconds(plainUsage);
            feedWhole += CpuSeconds(feedUsage);
            wallTotal += wall;
        }
        std::printf("115200 baud line rate, %zu readings a round, %d rounds (%.1f s steady):\n", readings, rounds, wallTotal);
        std::printf("  kestrov-log                              %6.2f %% of a core\n", 100 * plainCpu / wallTotal);
        std::printf("  kestrov-log --mqtt (1 s) --metrics       %6.2f %% of a core\n", 100 * feedCpu / wallTotal);
        std::printf("  with the feed / without: %.2f (whole runs, start-up included: %.2f)\n",
                    plainCpu > 0 ? feedCpu / plainCpu : 0.0, plainWhole > 0 ? feedWhole / plainWhole : 0.0);
    }

    // 2. Every reading, as fast as the line gives them, beside mosquitto_pub -l.
    {
        folder.WriteFile("sequence.txt", Sequence(fullSpeedReadings));
        MqttListener listener(broker.Port(), "kestrov/fast/state");
        auto sim = StartSim(folder, "COM3", {"--fast"}, "feed_bench");
        ToolLaunch launch;
        const std::string csv = folder.Path() + "/fast.csv";
        launch.arguments = {"--port", "COM3", "--speed", "115200", "--quiet", "--out", csv,
                            "--mqtt", broker.Url(), "--mqtt-id", "fast", "--mqtt-interval", "0"};
        launch.folder = folder.Path();
        // The subscriber first, so that the first state is not missed.
        ToolProcess log("kestrov-log", launch);
        const Arrival fromLog = Watch(listener, fullSpeedReadings + 1, 3s);
        WaitUntil([&] { return Lines(csv) >= fullSpeedReadings + 1; }, 120s);
        log.Signal(SIGTERM);
        log.Wait();
        sim.reset();
        const std::size_t rows = Lines(csv) - 1;

        {
            std::ofstream lines(folder.Path() + "/payloads.txt");
            for (const auto& m : listener.Messages()) lines << m.payload << '\n';
        }
        MqttListener pubListener(broker.Port(), "bench/pub/state");
        ToolLaunch pub;
        pub.arguments = {"-c", "exec mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) +
                                   " -t bench/pub/state -q 0 -r -l < " + folder.Path() + "/payloads.txt"};
        ToolProcess publisher("/bin/sh", pub);
        const Arrival fromPub = Watch(pubListener, fromLog.messages, 3s);
        publisher.Wait(60s);

        std::printf("every reading (--mqtt-interval 0), %zu readings sent as fast as read:\n", fullSpeedReadings);
        std::printf("  kestrov-log      %zu rows recorded, %zu states received in %.2f s: %.0f messages/s\n", rows,
                    fromLog.messages, fromLog.seconds, fromLog.seconds > 0 ? fromLog.messages / fromLog.seconds : 0.0);
        std::printf("  mosquitto_pub -l %zu of the same payloads received in %.2f s: %.0f messages/s\n", fromPub.messages,
                    fromPub.seconds, fromPub.seconds > 0 ? fromPub.messages / fromPub.seconds : 0.0);
        if (fromPub.seconds > 0 && fromLog.seconds > 0) {
            std::printf("  kestrov-log / mosquitto_pub: %.2f\n",
                        (fromLog.messages / fromLog.seconds) / (fromPub.messages / fromPub.seconds));
        }
    }

    // 3. Each option alone, side by side.
    {
        const std::size_t readings = static_cast<std::size_t>(seconds) * 960;
        folder.WriteFile("sequence.txt", Sequence(readings));
        struct Run {
            std::string label;
            std::string binary;
            std::vector<std::string> options;
            std::unique_ptr<ToolProcess> log;
            std::string csv;
            double before = 0, steady = 0, whole = 0;
        };
        const std::vector<std::string> mqtt = {"--mqtt", broker.Url(), "--mqtt-id", "", "--mqtt-interval", "1"};
        const auto metrics = [] { return std::vector<std::string>{"--metrics", std::to_string(FreeLocalPort())}; };
        std::vector<Run> runs;
        runs.push_back({"kestrov-log", "kestrov-log", {}, {}, {}});
        runs.push_back({"--mqtt", "kestrov-log", mqtt, {}, {}});
        runs.push_back({"--metrics", "kestrov-log", metrics(), {}, {}});
        std::vector<std::string> both = mqtt;
        for (auto& o : metrics()) both.push_back(o);
        runs.push_back({"--mqtt --metrics", "kestrov-log", both, {}, {}});
        if (!otherLog.empty()) {
            both = mqtt;
            for (auto& o : metrics()) both.push_back(o);
            runs.push_back({"other build, --mqtt --metrics", otherLog, both, {}, {}});
        }
        for (std::size_t i = 0; i < runs.size(); ++i)
            for (std::string& o : runs[i].options)
                if (o.empty()) o = "option" + std::to_string(i);  // the --mqtt-id
        // Each round moves every run to the next line, so that no run keeps a line of its own.
        double wallTotal = 0;
        // The threads of the runs with both options, over the last round's steady seconds.
        std::vector<std::pair<ThreadSamples, ThreadSamples>> threads(runs.size());
        double lastWall = 0;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<SimProcess>> sims;
            for (std::size_t i = 0; i < runs.size(); ++i)
                sims.push_back(StartSim(folder, "OPTION" + std::to_string(i), {"--baud", "115200"}, "feed_bench"));
            for (std::size_t i = 0; i < runs.size(); ++i) {
                Run& run = runs[i];
                // By its path: only COM1 to COM4 have names.
                const std::string port = folder.Path() + "/ports/OPTION" + std::to_string((i + round) % runs.size());
                run.csv = folder.Path() + "/option" + std::to_string(i) + "-" + std::to_string(round) + ".csv";
                ToolLaunch launch;
                launch.arguments = {"--port", port, "--speed", "115200", "--quiet", "--out", run.csv};
                launch.arguments.insert(launch.arguments.end(), run.options.begin(), run.options.end());
                launch.folder = folder.Path();
                run.log = std::make_unique<ToolProcess>(run.binary, launch);
            }
            std::this_thread::sleep_for(5s);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                runs[i].before = ProcessCpu(runs[i].log->Pid());
                threads[i].first = SampleThreads(runs[i].log->Pid());
            }
            const auto start = Clock::now();
            const bool done = WaitUntil([&] {
                return std::all_of(runs.begin(), runs.end(), [&](const Run& r) { return Lines(r.csv) >= readings + 1; });
            }, std::chrono::seconds(seconds * 3 + 60));
            lastWall = std::chrono::duration<double>(Clock::now() - start).count();
            wallTotal += lastWall;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                runs[i].steady += ProcessCpu(runs[i].log->Pid()) - runs[i].before;
                threads[i].second = SampleThreads(runs[i].log->Pid());
            }
            for (Run& run : runs) run.log->Signal(SIGTERM);
            for (Run& run : runs) {
                rusage usage{};
                run.log->Wait(30s, &usage);
                run.whole += CpuSeconds(usage);
            }
            if (!done) {
                std::fprintf(stderr, "feed_bench: round %d: not every option's run recorded every reading\n", round);
                status = 1;
            }
        }
        std::printf("each option alone, %zu readings each, all at once, %d rounds (%.1f s steady):\n", readings,
                    rounds, wallTotal);
        for (const Run& run : runs)
            std::printf("  %-32s %.2f s CPU steady (%.2f), whole runs %.3f s (%.2f)\n", run.label.c_str(), run.steady,
                        runs[0].steady > 0 ? run.steady / runs[0].steady : 0.0, run.whole,
                        runs[0].whole > 0 ? run.whole / runs[0].whole : 0.0);
        for (std::size_t i = 3; i < runs.size(); ++i)
            ThreadCosts(threads[i].first, threads[i].second, lastWall,
                        (runs[i].label + ", its threads over the last round:").c_str());
    }
    return status;
}
