// The program's share of one core beside `cat`'s, reading the same paced stream: a pacer process
// writes 11,520 bytes a second (115200 baud) in 2 ms chunks to two pseudo-terminals at once; one
// is the program's COM1 (the four windows as at start-up, Connect pressed, the real message loop
// with its 250 ms ticks), the other is read by `cat` (raw line, output to /dev/null). Both are
// measured over the same seconds (default 30) and the ratio printed; the target is at most 0.5.
// Then each of the program's threads: its CPU time and wake-ups a second over the same seconds.
//
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30          graph window shown and plotting
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30 plain    graph window hidden, not plotting
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30 idle     not connected
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "app/wmain.h"
#include "graph/graph.h"
#include "reading/reading_state.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

double OwnCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User plus system time of another process, from /proc/<pid>/stat.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A pseudo-terminal whose master the pacer writes; the pacer keeps the other side open too, so
// the line stays up whoever opens and closes it.
struct Line {
    int master = -1;
    int keeper = -1;
    std::string path;
};

Line OpenLine()
{
    Line line;
    line.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.master < 0 || ::grantpt(line.master) != 0 || ::unlockpt(line.master) != 0) std::exit(2);
    line.path = ::ptsname(line.master);
    line.keeper = ::open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw{};
    ::tcgetattr(line.keeper, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(line.keeper, TCSANOW, &raw);
    return line;
}

// The pacer: every 2 ms the next 23 or 24 bytes of readings to both lines (11,520 bytes a
// second); what a line cannot take is dropped, as on a real line. Runs until killed.
[[noreturn]] void Pace(const Line& program, const Line& cat)
{
    std::string stream;
    for (int i = 0; stream.size() < 120000; ++i) {
        char reading[16];
        std::snprintf(reading, sizeof reading, "%02d,%02dV%d,%03dA", 12, i % 100, 1, (i * 7) % 1000);
        stream += reading;
    }
    constexpr double kBytesPerSecond = 11520.0;
    const Clock::time_point start = Clock::now();
    std::size_t sent = 0;
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(2000LL * tick));
        const auto due = static_cast<std::size_t>(kBytesPerSecond * 0.002 * tick);
        const std::size_t offset = sent % (stream.size() - 64);
        for (const Line* line : {&program, &cat}) {
            if (::write(line->master, stream.data() + offset, due - sent) < 0 && errno != EAGAIN) std::_Exit(3);
        }
        sent = due;
    }
}

// One thread of this process: CPU time in nanoseconds (schedstat) and voluntary switches, which
// count its wake-ups.
struct ThreadSample {
    std::string name;
    double cpuNs = 0;
    long long wakeUps = 0;
};

std::map<int, ThreadSample> SampleThreads()
{
    std::map<int, ThreadSample> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const int tid = std::atoi(entry.path().filename().c_str());
        ThreadSample sample;
        std::ifstream(entry.path() / "comm") >> sample.name;
        std::ifstream(entry.path() / "schedstat") >> sample.cpuNs;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sample.wakeUps = std::atoll(line.c_str() + 24);
        }
        threads[tid] = sample;
    }
    return threads;
}

std::set<int> ThreadIds()
{
    std::set<int> ids;
    for (const auto& [tid, sample] : SampleThreads()) ids.insert(tid);
    return ids;
}

// Each thread's share over the measured seconds; the threads Connect started are named: the port's
// I/O thread starts when the port opens, the serial event thread after it.
void PrintThreads(const std::map<int, ThreadSample>& before, const std::map<int, ThreadSample>& after,
                  const std::set<int>& beforeConnect, double wall)
{
    std::vector<int> started;
    for (const auto& [tid, sample] : after)
        if (!beforeConnect.count(tid)) started.push_back(tid);
    for (const auto& [tid, sample] : after) {
        const auto old = before.find(tid);
        if (old == before.end()) continue;
        const double ms = (sample.cpuNs - old->second.cpuNs) / 1e6;
        if (ms < 0.5) continue;  // idle helper threads
        std::string role = sample.name;
        if (tid == ::getpid()) role = "UI thread";
        else if (started.size() >= 1 && tid == started[0]) role = "port I/O thread";
        else if (started.size() >= 2 && tid == started[1]) role = "serial event thread";
        std::printf("  %-20s %6.2f ms cpu a second (%.3f %% of a core), %6.1f wake-ups a second\n", role.c_str(),
                    ms / wall, ms / wall / 10.0, static_cast<double>(sample.wakeUps - old->second.wakeUps) / wall);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string mode = argc > 2 ? argv[2] : "";
    RunFolder folder;

    // Both lines and the pacer before any thread exists: the pacer is a forked process.
    const Line programLine = OpenLine();
    const Line catLine = OpenLine();
    const pid_t pacer = ::fork();
    if (pacer == 0) Pace(programLine, catLine);
    std::filesystem::create_directories("ports");
    std::filesystem::create_symlink(programLine.path, "ports/COM1");

    const pid_t cat = ::fork();
    if (cat == 0) {
        const int in = ::open(catLine.path.c_str(), O_RDONLY | O_NOCTTY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) std::_Exit(4);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execlp("cat", "cat", static_cast<char*>(nullptr));
        std::_Exit(5);
    }

    int status = 0;
    {
        Program program;
        Form1->Show();
        if (mode != "plain") GraphFrm->Show();
        const std::set<int> beforeConnect = ThreadIds();
        if (mode != "idle") Form1->ConnectBtn->Click();
        if (mode != "idle" && !ConnectedFlag) {
            std::fprintf(stderr, "connect failed: %s\n", program.errors.empty() ? "" : program.errors[0].c_str());
            status = 1;
        } else {
            if (mode.empty()) GraphFrm->SpeedButton1->Click();  // plotting on
            // Let both readers settle into the stream before measuring.
            {
                QEventLoop settle;
                QTimer::singleShot(1000, &settle, &QEventLoop::quit);
                settle.exec();
            }
            const std::map<int, ThreadSample> threadsStart = SampleThreads();
            const double ownStart = OwnCpuSeconds();
            const double catStart = ProcessCpuSeconds(cat);
            const Clock::time_point start = Clock::now();
            // The real message loop, sleeping between events, for the given time.
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            const double own = OwnCpuSeconds() - ownStart;
            const double catCpu = ProcessCpuSeconds(cat) - catStart;
            const std::map<int, ThreadSample> threadsEnd = SampleThreads();
            Form1->DisconnectBtn->Click();
            const ReadingSnapshot last = SnapshotReadings();
            std::printf("last reading: %s V, %s A\n", last.VoltageText.c_str(), last.CurrentText.c_str());
            std::printf("program (%s): %.2f %% of one core (%.2f s cpu in %.1f s)\n",
                        mode.empty() ? "graph plotting" : mode.c_str(), 100.0 * own / wall, own, wall);
            std::printf("cat, same stream:       %.2f %% of one core (%.2f s cpu)\n", 100.0 * catCpu / wall, catCpu);
            std::printf("ratio program / cat: %.2f (target at most 0.5)\n", catCpu > 0 ? own / catCpu : 0.0);
            std::printf("the program's threads:\n");
            PrintThreads(threadsStart, threadsEnd, beforeConnect, wall);
        }
    }
    ::kill(cat, SIGTERM);
    ::kill(pacer, SIGTERM);
    ::waitpid(cat, nullptr, 0);
    ::waitpid(pacer, nullptr, 0);
    return status;
}
