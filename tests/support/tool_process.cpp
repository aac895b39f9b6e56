/*
 * Starts a program by fork and execve with prepared arguments, environment, output files and user,
 * then signals and reaps it. The constructor throws for output files it cannot open or a failed
 * fork; a failure in the child after that shows only as exit status 125, 126 or 127 from Wait.
 * status_ stays -1 until Wait has reaped the child, and the other methods rely on it to know
 * whether pid_ is still theirs.
 */
#include "tests/support/tool_process.h"

#include "tests/support/other_user.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The tool does not inherit this descriptor itself: close-on-exec ends it at execve, while the
// copies dup2 makes on 1 and 2 lack that flag.
int OpenOutput(const std::string& path)
{
    return ::open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

ToolProcess::ToolProcess(const std::string& tool, const ToolLaunch& launch)
{
    std::string binary = tool.starts_with('/') ? tool : std::string(KESTROV_TOOLS_DIR) + "/" + tool;
    if (launch.user) {
        copy_ = std::make_unique<ProgramForOtherUser>(binary);
        binary = copy_->Path();
    }
    std::vector<std::string> args{binary};
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, because growth could move the strings.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : launch.environment) {
        if (value) variables[name] = *value;
        else variables.erase(name);
    }
    // The map holds one value per name, so an override replaces the inherited entry instead of
    // standing beside it.
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + (copy_ ? copy_->Reachable(name, value) : value));
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int out = launch.stdoutReadOnly
                        ? ::open(launch.stdoutFile.empty() ? "/dev/null" : launch.stdoutFile.c_str(),
                                 O_RDONLY | O_CREAT | O_CLOEXEC, 0644)
                        : OpenOutput(launch.stdoutFile);
    const int err = launch.stderrFile.empty() ? ::dup(STDERR_FILENO) : OpenOutput(launch.stderrFile);
    if (out < 0 || err < 0) throw std::runtime_error("cannot open the output files of " + tool);
    gid_t group = 0;
    if (launch.user) {
        const passwd* account = ::getpwuid(*launch.user);
        // The group falls back from the launch's own to the account's, then to the user's number:
        // user 12345 without an account gets group 12345.
        group = launch.group.value_or(account ? account->pw_gid : static_cast<gid_t>(*launch.user));
    }
    // Taken before the fork so the child can notice a parent that died before prctl took effect,
    // when no death signal would come.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that dies (a sanitizer halting it, a crash) takes its tools with it: a tool left
        // running would hold the test's output pipe open and keep the test runner waiting.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Closed after the dup2 calls, which would otherwise open 1 and 2 again.
        for (const int fd : launch.closedDescriptors) ::close(fd);
        if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) ::_exit(126);
        // The user changes last: once root is given up, setgroups and setgid would be refused.
        if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*launch.user) != 0))
            ::_exit(126);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    if (pid_ < 0) throw std::runtime_error("cannot start " + binary);
}

ToolProcess::~ToolProcess()
{
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ToolProcess::Signal(int signal) const
{
    // After reaping, the system may give the number to another process, so nothing is sent then.
    if (status_ < 0) ::kill(pid_, signal);
}

int ToolProcess::Wait(std::chrono::milliseconds limit, rusage* usage)
{
    if (status_ >= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::wait4(pid_, &status, WNOHANG, usage);
        if (done == pid_) {
            // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Checked after the poll, so a limit of zero still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
