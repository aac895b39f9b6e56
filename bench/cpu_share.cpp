// The program's share of one core beside its peers', reading the same paced stream: a pacer
// process writes 11,520 bytes a second (115200 baud) in 2 ms chunks to three pseudo-terminals at
// once; one is the program's COM1 (the four windows as at start-up, Connect pressed, the real
// message loop with its 250 ms ticks), one is read by `cat` (raw line, output to /dev/null), one
// by CuteCom (Debian's Qt serial terminal, offscreen, bench/cutecom_peer.h; skipped with a note
// when it is not installed). The stream is readings with a line feed after each, as a meter may
// send them: CuteCom shows lines, and on one endless line its cost grows with the line. All are
// measured over the same seconds (default 30) and the ratios printed; the targets are at most
// 0.25x CuteCom's CPU and 25 wake-ups a second over all the program's threads. Then each thread
// of the program and of CuteCom: its CPU time and wake-ups (context switches) a second.
//
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30          graph window shown and plotting
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30 plain    graph window hidden, not plotting
//   QT_QPA_PLATFORM=offscreen build/bench/cpu_share 30 idle     not connected
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "app/wmain.h"
#include "bench/cutecom_peer.h"
#include "graph/graph.h"
#include "reading/reading_state.h"
#include "tests/support/process_stats.h"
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

constexpr int kLines = 3;  // the program's, cat's, CuteCom's

// Bytes each line could not take, counted by the pacer in memory shared with this process: a
// reader that keeps up leaves none.
struct Dropped {
    std::atomic<long long> bytes[kLines];
};

// The pacer: every 2 ms the next 23 or 24 bytes of readings to every line (11,520 bytes a
// second); what a line cannot take is dropped and counted, as on a real line. Runs until killed.
[[noreturn]] void Pace(const Line (&lines)[kLines], Dropped* dropped)
{
    std::string stream;
    for (int i = 0; stream.size() < 120000; ++i) {
        char reading[16];
        std::snprintf(reading, sizeof reading, "%02d,%02dV%d,%03dA\n", 12, i % 100, 1, (i * 7) % 1000);
        stream += reading;
    }
    constexpr double kBytesPerSecond = 11520.0;
    const Clock::time_point start = Clock::now();
    std::size_t sent = 0;
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(2000LL * tick));
        const auto due = static_cast<std::size_t>(kBytesPerSecond * 0.002 * tick);
        const std::size_t offset = sent % (stream.size() - 64);
        for (int i = 0; i < kLines; ++i) {
            const ssize_t written = ::write(lines[i].master, stream.data() + offset, due - sent);
            if (written < 0 && errno != EAGAIN) std::_Exit(3);
            dropped->bytes[i] += static_cast<long long>(due - sent) - std::max<ssize_t>(written, 0);
        }
        sent = due;
    }
}

void Settle(int milliseconds)
{
    QEventLoop settle;
    QTimer::singleShot(milliseconds, &settle, &QEventLoop::quit);
    settle.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string mode = argc > 2 ? argv[2] : "";
    RunFolder folder;

    // The lines, the pacer, cat and CuteCom before any thread exists: they are forked processes.
    const Line lines[kLines] = {OpenLine(), OpenLine(), OpenLine()};
    const Line& programLine = lines[0];
    const Line& catLine = lines[1];
    const Line& cutecomLine = lines[2];
    void* shared = ::mmap(nullptr, sizeof(Dropped), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 2;
    auto* dropped = new (shared) Dropped{};
    const pid_t pacer = ::fork();
    if (pacer == 0) Pace(lines, dropped);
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
    std::unique_ptr<CuteComPeer> cutecom = CuteComPeer::Start(folder.Path(), cutecomLine.path);
    if (cutecom && !cutecom->WaitOpen(std::chrono::seconds(30))) cutecom.reset();

    int status = 0;
    {
        Program program;
        Form1->Show();
        if (mode != "plain") GraphFrm->Show();
        if (mode != "idle") Form1->ConnectBtn->Click();
        if (mode != "idle" && !ConnectedFlag) {
            std::fprintf(stderr, "connect failed: %s\n", program.errors.empty() ? "" : program.errors[0].c_str());
            status = 1;
        } else {
            if (mode.empty()) GraphFrm->SpeedButton1->Click();  // plotting on
            Settle(1000);  // all readers settled into the stream before measuring
            const ThreadSamples threadsStart = SampleThreads();
            const ThreadSamples cutecomStart = cutecom ? SampleThreads(cutecom->Pid()) : ThreadSamples{};
            long long droppedStart[kLines];
            for (int i = 0; i < kLines; ++i) droppedStart[i] = dropped->bytes[i];
            const double ownStart = OwnCpuSeconds();
            const double catStart = ProcessCpuSeconds(cat);
            const double cutecomCpuStart = cutecom ? ProcessCpuSeconds(cutecom->Pid()) : 0;
            const Clock::time_point start = Clock::now();
            // The real message loop, sleeping between events, for the given time.
            Settle(seconds * 1000);
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            const double own = OwnCpuSeconds() - ownStart;
            const double catCpu = ProcessCpuSeconds(cat) - catStart;
            const double cutecomCpu = cutecom ? ProcessCpuSeconds(cutecom->Pid()) - cutecomCpuStart : 0;
            const ThreadSamples threadsEnd = SampleThreads();
            const ThreadSamples cutecomEnd = cutecom ? SampleThreads(cutecom->Pid()) : ThreadSamples{};
            long long droppedInWindow[kLines];
            for (int i = 0; i < kLines; ++i) droppedInWindow[i] = dropped->bytes[i] - droppedStart[i];
            Form1->DisconnectBtn->Click();
            const ReadingSnapshot last = SnapshotReadings();
            std::printf("last reading: %s V, %s A\n", last.VoltageText.c_str(), last.CurrentText.c_str());
            std::printf("program (%s): %.2f %% of one core (%.2f s cpu in %.1f s)\n",
                        mode.empty() ? "graph plotting" : mode.c_str(), 100.0 * own / wall, own, wall);
            std::printf("cat, same stream:     %.2f %% of one core (%.2f s cpu)\n", 100.0 * catCpu / wall, catCpu);
            if (cutecom) {
                std::printf("CuteCom, same stream: %.2f %% of one core (%.2f s cpu)\n", 100.0 * cutecomCpu / wall,
                            cutecomCpu);
            }
            std::printf("bytes a line could not take in these seconds: program %lld, cat %lld, CuteCom %lld%s\n",
                        droppedInWindow[0], droppedInWindow[1], droppedInWindow[2], cutecom ? "" : " (not read)");
            std::printf("ratio program / cat: %.2f\n", catCpu > 0 ? own / catCpu : 0.0);
            if (cutecom) {
                std::printf("ratio program / CuteCom: %.3f (target at most 0.25)\n",
                            cutecomCpu > 0 ? own / cutecomCpu : 0.0);
            }
            const ThreadCost threads = ThreadCosts(threadsStart, threadsEnd, wall, "the program's threads:");
            std::printf("program wake-ups a second over all threads: %.1f (target at most 25)\n",
                        threads.wakeUpsPerSecond);
            if (cutecom) ThreadCosts(cutecomStart, cutecomEnd, wall, "CuteCom's threads:");
        }
    }
    cutecom.reset();
    ::kill(cat, SIGTERM);
    ::kill(pacer, SIGTERM);
    ::waitpid(cat, nullptr, 0);
    ::waitpid(pacer, nullptr, 0);
    return status;
}
