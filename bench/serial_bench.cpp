// End-to-end serial throughput: kestrov-sim sends a known stream through a pseudo-terminal into
// Tserial_event, whose handler counts and checks every byte (one byte per read, acknowledged
// each time, as the program's parser does). A second case measures the CPU share of the
// simulator and the reader at the 115200-baud pace of a real meter.
//
//   build/bench/serial_bench                       both cases
//   build/bench/serial_bench --benchmark_filter=Full
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "serial/serial_event.h"
#include "tests/support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A scratch folder, entered for the run: the port is found as ports/COM1 in the current folder.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kestrov-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    fs::path previous_;
};

// What the handler sees, shared with the benchmark thread.
struct Reception {
    std::mutex mutex;
    std::condition_variable done;
    const std::string* expected = nullptr;  // null: count only
    std::size_t count = 0;                  // written by the event thread only, read after `finished`
    std::size_t mismatches = 0;
    Clock::time_point first;
    Clock::time_point last;
    bool finished = false;  // every expected byte arrived
    bool stopped = false;
};
Reception reception;

void CountingHandler(Tserial_event* port, int event)
{
    Reception& r = reception;
    if (event == block_received) {
        const char* data = port->received_data();
        const int length = port->received_length();
        if (r.count == 0) r.first = Clock::now();
        for (int i = 0; i < length; ++i, ++r.count) {
            if (r.expected && (r.count >= r.expected->size() || (*r.expected)[r.count] != data[i])) ++r.mismatches;
        }
        // The clock only at the ends: read once a byte, it cost as much as the reception itself.
        if (r.expected && r.count == r.expected->size()) {
            r.last = Clock::now();
            std::lock_guard lock(r.mutex);
            r.finished = true;
            r.done.notify_all();
        }
        port->acknowledge_received();
    } else if (event == thread_stopped) {
        std::lock_guard lock(r.mutex);
        r.stopped = true;
        r.done.notify_all();
    }
}

void ResetReception(const std::string* expected)
{
    std::lock_guard lock(reception.mutex);
    reception.expected = expected;
    reception.count = 0;
    reception.mismatches = 0;
    reception.finished = false;
    reception.stopped = false;
}

bool WaitForLink(const fs::path& link)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (!fs::is_symlink(fs::symlink_status(link, ec))) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Readings with varied digits, so that a lost or swapped byte cannot go unnoticed.
std::string MakeStream(std::size_t bytes)
{
    std::mt19937 random(7);
    std::string stream;
    stream.reserve(bytes + 16);
    char reading[16];
    while (stream.size() < bytes) {
        const unsigned v = random() % 10000;
        const unsigned a = random() % 10000;
        std::snprintf(reading, sizeof reading, "%02u,%02uV%u,%03uA", v / 100, v % 100, a / 1000, a % 1000);
        stream += reading;
    }
    return stream;
}

double CpuSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_FullSpeedThroughPseudoTerminal(benchmark::State& state)
{
    ScratchFolder folder;
    const std::string stream = MakeStream(static_cast<std::size_t>(state.range(0)));
    std::ofstream(folder.Path() / "stream.txt", std::ios::binary) << stream;
    std::size_t total = 0;

    double cpu = 0;
    for (auto _ : state) {
        ResetReception(&stream);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        SimProcess sim({"--dir", (folder.Path() / "ports").string(), "--fast", "--once", "--sequence",
                        (folder.Path() / "stream.txt").string()});
        if (!WaitForLink(folder.Path() / "ports/COM1")) {
            state.SkipWithError("the simulator made no link");
            return;
        }
        Tserial_event port;
        port.set_handler(&CountingHandler);
        if (port.open_port("COM1", 115200, 0, 8, false) != open_ok) {
            state.SkipWithError("open_port failed");
            return;
        }
        {
            std::unique_lock lock(reception.mutex);
            reception.done.wait_for(lock, std::chrono::seconds(120),
                                    [] { return reception.finished || reception.stopped; });
        }
        port.close_port();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        cpu += CpuSeconds(after) - CpuSeconds(before);
        sim.Wait();
        if (reception.count != stream.size() || reception.mismatches != 0) {
            state.SkipWithError("bytes lost, added or out of order");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(reception.last - reception.first).count());
        total += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["bytes_checked"] = static_cast<double>(total);
    // Bytes per second of the reader's own CPU time (event thread, I/O thread, handler): what an
    // idle core would take, on a machine too busy for the wall-clock figure to mean much.
    state.counters["bytes_per_cpu_second"] = cpu > 0 ? static_cast<double>(total) / cpu : 0.0;
}
BENCHMARK(BM_FullSpeedThroughPseudoTerminal)->Arg(4 << 20)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The meter's own pace: 115200 baud, 11,520 bytes a second, for about 15 seconds.
void BM_CpuShareAt115200Baud(benchmark::State& state)
{
    ScratchFolder folder;
    const int readings = 960 * 15;  // 12 bytes each
    for (auto _ : state) {
        ResetReception(nullptr);
        SimProcess sim({"--dir", (folder.Path() / "ports").string(), "--baud", "115200", "--count",
                        std::to_string(readings)});
        if (!WaitForLink(folder.Path() / "ports/COM1")) {
            state.SkipWithError("the simulator made no link");
            return;
        }
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const Clock::time_point start = Clock::now();
        Tserial_event port;
        port.set_handler(&CountingHandler);
        if (port.open_port("COM1", 115200, 0, 8, false) != open_ok) {
            state.SkipWithError("open_port failed");
            return;
        }
        // The simulator hangs up when it has sent its readings, which ends the event thread.
        {
            std::unique_lock lock(reception.mutex);
            reception.done.wait_for(lock, std::chrono::seconds(60), [] { return reception.stopped; });
        }
        port.close_port();
        rusage simUsage{};
        sim.Wait(std::chrono::seconds(30), &simUsage);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const double reader = CpuSeconds(after) - CpuSeconds(before);
        state.counters["reader_cpu_percent"] = 100.0 * reader / wall;
        state.counters["sim_cpu_percent"] = 100.0 * CpuSeconds(simUsage) / wall;
        state.counters["bytes_per_second"] = static_cast<double>(reception.count) / wall;
        state.counters["seconds"] = wall;
    }
}
BENCHMARK(BM_CpuShareAt115200Baud)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
