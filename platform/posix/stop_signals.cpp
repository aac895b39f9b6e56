#include "platform/posix/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"

namespace posix {

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGXFSZ};

// The pipe's write end, for the handler. Set before any handler is installed.
volatile sig_atomic_t WriteEnd = -1;

extern "C" void NoteSignal(int signal)
{
    // Async-signal-safe only: a plain write (not the seam, whose hook a test may set), errno kept.
    // A full pipe drops the byte: enough of them wait already.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(WriteEnd, &byte, 1);
    errno = saved;
}

extern "C" void DropSignal(int) {}

}  // namespace

FileDescriptor CatchStopSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return FileDescriptor();
    FileDescriptor readEnd(ends[0]);
    WriteEnd = ends[1];  // kept open for the life of the process: a handler may run until exit
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = NoteSignal;
    for (const int signal : StopSignals) ::sigaction(signal, &action, nullptr);
    action.sa_handler = DropSignal;
    ::sigaction(SIGPIPE, &action, nullptr);
    return readEnd;
}

int TakeStopSignal(int fd)
{
    unsigned char byte = 0;
    return Read(fd, &byte, 1) == 1 ? byte : 0;
}

std::string SignalName(int signal)
{
    if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(signal);
}

}  // namespace posix
