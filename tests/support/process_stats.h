#pragma once
// What the test process holds right now, read from /proc: open file descriptors, threads and
// resident memory. For leak checks that compare a later moment with an earlier one.
#include <cstddef>
#include <dirent.h>
#include <fstream>
#include <string>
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
