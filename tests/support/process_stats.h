#pragma once
// What the test process holds right now, read from /proc: open file descriptors, threads and
// resident memory. For leak checks that compare a later moment with an earlier one. And what a
// process and each of its threads cost over some seconds, for the benchmarks.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

// Entries of a /proc folder, without "." and "..".
inline int ProcEntries(const char* folder)
{
    DIR* d = ::opendir(folder);
    if (!d) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(d)) count += e->d_name[0] != '.';
    ::closedir(d);
    return count;
}

// Open file descriptors, not counting the one that lists them.
inline int OpenFileCount() { return ProcEntries("/proc/self/fd") - 1; }

// Threads, without the workers of Qt's global pool: it starts them for big image jobs and ends
// them after half a minute idle, whatever the program does.
inline int ThreadCount()
{
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name != "Thread (pooled)";
    }
    ::closedir(d);
    return count;
}

// Resident memory in KiB.
inline long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Sanitizers keep freed memory in quarantine and shadow it, so resident memory only means
// something in a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// User plus system time of a whole process, threads that have ended included, from /proc/PID/stat.
inline double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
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

// One thread at one moment, from /proc/PID/task/TID: its name (comm), its CPU time in nanoseconds
// (schedstat) and its context switches, voluntary and not, which count its wake-ups; the
// involuntary ones (preemptions) also apart, as they grow with the machine's load.
struct ThreadSample {
    std::string name;
    double cpuNs = 0;
    long long wakeUps = 0;
    long long preempted = 0;
};

using ThreadSamples = std::map<pid_t, ThreadSample>;  // by thread id

// Every thread of the process now; empty when the process is gone.
inline ThreadSamples SampleThreads(pid_t pid = ::getpid())
{
    ThreadSamples threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        ThreadSample sample;
        std::getline(std::ifstream(entry.path() / "comm"), sample.name);
        std::ifstream(entry.path() / "schedstat") >> sample.cpuNs;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            static constexpr char voluntary[] = "voluntary_ctxt_switches:";
            static constexpr char involuntary[] = "nonvoluntary_ctxt_switches:";
            if (line.rfind(voluntary, 0) == 0) sample.wakeUps += std::atoll(line.c_str() + sizeof voluntary - 1);
            if (line.rfind(involuntary, 0) == 0) {
                sample.preempted = std::atoll(line.c_str() + sizeof involuntary - 1);
                sample.wakeUps += sample.preempted;
            }
        }
        threads[static_cast<pid_t>(std::atoi(entry.path().filename().c_str()))] = sample;
    }
    return threads;
}

struct ThreadCost {
    double cpuMsPerSecond = 0;
    double wakeUpsPerSecond = 0;
    double preemptionsPerSecond = 0;
};

// What the threads cost between two samples taken `seconds` apart, summed over all of them: a
// thread started in between counts from zero, one that ended in between is missing. With a
// label, each thread that ran is printed on a line of its own (its /proc name and id) and then
// the sum, under the label.
inline ThreadCost ThreadCosts(const ThreadSamples& before, const ThreadSamples& after, double seconds,
                              const char* label = nullptr)
{
    if (label) std::printf("%s\n", label);
    ThreadCost total;
    for (const auto& [tid, sample] : after) {
        const auto old = before.find(tid);
        const ThreadSample start = old == before.end() ? ThreadSample{} : old->second;
        const ThreadCost cost{(sample.cpuNs - start.cpuNs) / 1e6 / seconds,
                              static_cast<double>(sample.wakeUps - start.wakeUps) / seconds,
                              static_cast<double>(sample.preempted - start.preempted) / seconds};
        total.cpuMsPerSecond += cost.cpuMsPerSecond;
        total.wakeUpsPerSecond += cost.wakeUpsPerSecond;
        total.preemptionsPerSecond += cost.preemptionsPerSecond;
        if (label && (cost.cpuMsPerSecond > 0.01 || cost.wakeUpsPerSecond > 0)) {
            std::printf("  %-16s %7d %7.2f ms cpu a second (%6.3f %% of a core) %7.1f wake-ups a second"
                        " (%.1f preempted)\n",
                        sample.name.c_str(), static_cast<int>(tid), cost.cpuMsPerSecond, cost.cpuMsPerSecond / 10.0,
                        cost.wakeUpsPerSecond, cost.preemptionsPerSecond);
        }
    }
    if (label) {
        std::printf("  %-24s %7.2f ms cpu a second (%6.3f %% of a core) %7.1f wake-ups a second (%.1f preempted)\n",
                    "all threads", total.cpuMsPerSecond, total.cpuMsPerSecond / 10.0, total.wakeUpsPerSecond,
                    total.preemptionsPerSecond);
    }
    return total;
}
