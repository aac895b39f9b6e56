/*
 * Runs the simulator through a ToolProcess member, which does the starting, signalling and
 * reaping; this class adds the binary's path and a gentler end.
 */
#include "tests/support/sim_process.h"

#include <csignal>

std::string SimProcess::Binary()
{
    return std::string(KESTROV_TOOLS_DIR) + "/kestrov-sim";
}

namespace {

ToolLaunch SimLaunch(const std::vector<std::string>& arguments, const std::string& outputFile)
{
    ToolLaunch launch;
    launch.arguments = arguments;
    launch.stdoutFile = outputFile;
    return launch;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments, const std::string& outputFile)
    : process_(Binary(), SimLaunch(arguments, outputFile))
{
}

SimProcess::~SimProcess()
{
    // Asked first, so that it removes its link; killed only when it does not end.
    process_.Signal(SIGTERM);
    // Returns as soon as the process ends. After ten seconds without an end it gives up, and the
    // destructor of process_ sends SIGKILL.
    process_.Wait(std::chrono::seconds(10));
}

void SimProcess::Signal(int signal) const
{
    process_.Signal(signal);
}

int SimProcess::Wait(std::chrono::milliseconds limit, rusage* usage)
{
    return process_.Wait(limit, usage);
}
