#pragma once
// kestrov-sim run as a child process for tests and benchmarks.
#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "tests/support/tool_process.h"

class SimProcess {
public:
    // Starts the simulator of this build with the arguments; its output goes to outputFile
    // (or nowhere when empty).
    explicit SimProcess(const std::vector<std::string>& arguments, const std::string& outputFile = "");
    // Stops it (SIGTERM) if it still runs.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t Pid() const { return process_.Pid(); }
    void Signal(int signal) const;
    // Waits for the end, at most the limit: the exit status (or 128 + signal), -1 if it still runs.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30), rusage* usage = nullptr);

    static std::string Binary();

private:
    ToolProcess process_;
};
