#pragma once
// One of this build's command-line tools (kestrov-log), or a system program, run as a child
// process with its standard output and error in files, for tests and benchmarks.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

struct ToolLaunch {
    std::vector<std::string> arguments;
    std::string stdoutFile;  // "" for /dev/null
    std::string stderrFile;  // "" keeps the caller's
    // Changes to the environment: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    std::string folder;             // working folder; "" keeps the test's
    // Runs as this user (as root only), with this group or else the user's own, and no
    // supplementary groups; the program and what it needs are copied where that user can reach
    // them (tests/support/other_user.h).
    std::optional<uid_t> user;
    std::optional<gid_t> group;
    // Standard descriptors (0, 1, 2) the tool starts without, as under cron or after `>&-`.
    std::vector<int> closedDescriptors;
    bool stdoutReadOnly = false;    // stdoutFile (or /dev/null) opened for reading only
};

class ProgramForOtherUser;

class ToolProcess {
public:
    // Starts KESTROV_TOOLS_DIR/<tool>, or <tool> itself when it is an absolute path. Throws
    // std::runtime_error when it cannot.
    ToolProcess(const std::string& tool, const ToolLaunch& launch);
    // Kills it (SIGKILL) if it still runs.
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Waits for the end, at most the limit: the exit status (or 128 + signal), -1 if it still runs.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30), rusage* usage = nullptr);

private:
    std::unique_ptr<ProgramForOtherUser> copy_;  // while running as another user
    pid_t pid_ = -1;
    int status_ = -1;
};

// The whole of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
