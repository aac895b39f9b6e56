#include "platform/posix/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"

extern char** environ;

namespace posix {
namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn's objects, destroyed however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string FindProgram(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder.assign(1, '.');  // an empty entry is the current folder
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

int StartProgram(const std::string& path, const std::vector<std::pair<std::string, std::string>>& variables,
                 int output, int& pid)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
        bool replaced = false;
        for (const auto& [name, value] : variables)
            replaced = replaced || (name.size() == nameLength && std::strncmp(*entry, name.c_str(), nameLength) == 0);
        if (!replaced) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string program = path;
    char* arguments[] = {program.data(), nullptr};

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    // Whatever else is open here (a broker's socket, a library's descriptors, a recording) stays
    // ours: a child holding the broker connection would keep the offline message from being sent
    // when we are killed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Our threads block the stop signals and ignore SIGPIPE; a child inherits both unless told.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, arguments,
                                    environment.data());
    if (error != 0) return error;
    pid = child;
    return 0;
}

bool ProgramEnded(int pid)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;  // ended and collected, or no child of ours by that number
}

void EndProgram(int pid, int signal)
{
    if (pid > 0) ::kill(-pid, signal);
}

void CloseInheritableDescriptors()
{
    // Only system calls: the child of a threaded parent may not take a lock or allocate.
    struct rlimit limit {};
    rlim_t last = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) last = limit.rlim_cur;
    if (last > 65536) last = 65536;
    for (int fd = STDERR_FILENO + 1; fd < static_cast<int>(last); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::close(fd);
    }
}

int OpenProgramOutput(const std::string& path, FileDescriptor& file)
{
    struct stat info {};
    if (Stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return NotAFile;
    // Not blocking: a FIFO put there since is refused below instead of waiting for a reader. The
    // flag does nothing to a regular file, so the programs may keep it.
    FileDescriptor opened(Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!opened) return errno;
    if (Fstat(opened.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return NotAFile;
    file = std::move(opened);
    return 0;
}

}  // namespace posix
