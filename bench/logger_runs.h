#pragma once
// What the benchmarks that run kestrov-log share: distinct readings for the simulator, a
// simulator line in a run folder, counting a file's rows and a process's CPU time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

inline double CpuSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Distinct readings, so that a lost or repeated one would show in the file.
inline std::string Sequence(std::size_t count)
{
    std::string text = "A";
    char reading[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(reading, sizeof reading, "%02zu,%02zuV%zu,%03zuA", (i / 100) % 100, i % 100, (i / 10000) % 10,
                      (i / 7) % 1000);
        text += reading;
    }
    return text;
}

inline std::size_t Lines(const std::string& path)
{
    std::size_t lines = 0;
    for (const char c : ReadWholeFile(path))
        if (c == '\n') ++lines;
    return lines;
}

// A simulator playing the folder's sequence.txt once on ports/NAME, holding the line open after;
// the bench named `bench` ends with a message when the link does not come.
inline std::unique_ptr<SimProcess> StartSim(const RunFolder& folder, const std::string& name,
                                            std::vector<std::string> extra, const char* bench)
{
    namespace fs = std::filesystem;
    std::vector<std::string> arguments{"--dir", folder.Path() + "/ports", "--name", name, "--sequence",
                                       folder.Path() + "/sequence.txt", "--once", "--hold"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<SimProcess>(arguments);
    const std::string link = folder.Path() + "/ports/" + name;
    if (!WaitUntil([&] { return fs::is_symlink(fs::symlink_status(link)); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s: the simulator made no link %s\n", bench, link.c_str());
        std::exit(1);
    }
    return sim;
}
