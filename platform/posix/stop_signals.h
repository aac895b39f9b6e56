#pragma once
// The signals whose default action ends the program where it stands, taken instead as a request
// to end as the program's own Exit does: SIGTERM, SIGINT, SIGHUP, and the strays SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU and SIGXFSZ. SIGPIPE is caught and dropped:
// a write to a closed pipe or socket fails with EPIPE instead.
//
// They are caught, not blocked: a program started from here (a file manager, an alarm's
// program) begins with the default actions and an empty signal mask, as exec leaves a caught
// signal. Calls interrupted by one are restarted where the system can (SA_RESTART); the
// system-call seam retries the others.
#include <string>

#include "platform/posix/file_descriptor.h"

namespace posix {

// Catches them from now on: each one that comes is written as one byte (its number) to a pipe,
// whose read end (non-blocking) is returned for an event loop to watch. Call once, first thing in
// main. An empty descriptor, with the cause in errno, when the pipe cannot be made (the signals
// keep their default actions then).
FileDescriptor CatchStopSignals();

// The number of the next signal waiting on that descriptor, or 0 when none waits.
int TakeStopSignal(int fd);

// "SIGUSR2"; "signal 40" for one without a name of its own.
std::string SignalName(int signal);

}  // namespace posix
