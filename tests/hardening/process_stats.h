#pragma once
// What the test process holds right now, read from /proc: open file descriptors, threads and
// resident memory. For leak checks that compare a later moment with an earlier one.
#include <cstddef>
#include <dirent.h>
#include <fstream>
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
inline int ThreadCount() { return ProcEntries("/proc/self/task"); }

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
