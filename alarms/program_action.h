#pragma once
// The program action: a program the user named runs when an alarm goes on and when it goes off,
// without a shell, with what happened in its environment:
//   KESTROV_RULE      voltage<10.5 for 5s: stop
//   KESTROV_QUANTITY  voltage
//   KESTROV_VALUE     10.42 (empty for nodata)
//   KESTROV_STATE     on | off
//   KESTROV_TIME      2026-12-16T14:03:07.250+01:00
// The reading side only queues; a thread of this action's own starts the programs and collects
// them without waiting. At most one program runs per rule: an alarm of a rule whose program still
// runs waits for it (only the latest one waits), and a program that hangs holds back nothing else.
// An alarm of a rule with no run is due and is never replaced: a burst of readings that turns a
// rule on and off before the program could start runs it for the on, then for the off.
// A run has a time limit, after which it is ended: SIGTERM to it and what it started, SIGKILL
// after a grace. Its output goes to a file of its own, or nowhere: never to ours.
//
// Threads: AlarmHappened from any thread (the evaluator calls it); the rest from the owner.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alarms/evaluator.h"
#include "platform/posix/file_descriptor.h"

class ProgramAction : public AlarmListener {
public:
    // How often programs that run are looked at, to collect the ones that ended.
    static constexpr std::chrono::milliseconds CollectInterval{100};
    // How long a run may take before it is ended, and how long it then has to end on SIGTERM.
    static constexpr std::chrono::milliseconds RunLimit{60000};
    static constexpr std::chrono::milliseconds EndGrace{5000};

    // `path`: the program, as posix::FindProgram found it. `output`: where its standard output and
    // error go (as posix::OpenProgramOutput opened it); none is /dev/null.
    explicit ProgramAction(std::string path, posix::FileDescriptor output = {},
                           std::chrono::milliseconds runLimit = RunLimit,
                           std::chrono::milliseconds endGrace = EndGrace);
    // Programs still running are left to run; they are not waited for.
    ~ProgramAction();
    ProgramAction(const ProgramAction&) = delete;
    ProgramAction& operator=(const ProgramAction&) = delete;

    void AlarmHappened(const AlarmEvent& event) override;
    // "cannot run PATH: CAUSE" after a start that failed, then empty: said once per cause, again
    // when the cause changes or after a start that worked.
    std::optional<std::string> TakeFailure();
    // The rest worth telling since the last call: a run ended at its time limit, a rule firing
    // while its program still runs; each once per rule, again after a run of it ended by itself.
    std::vector<std::string> TakeNotices();
    // Programs started so far.
    std::size_t Started() const;
    // Starts tried so far, whether they worked or not.
    std::size_t Tried() const;

private:
    struct Slot {
        int pid = 0;  // the rule's program that runs, -1 while it starts, or 0
        std::chrono::steady_clock::time_point started;
        std::string ruleText;  // of the run
        int signalled = 0;     // the last signal sent to the run to end it, or 0
        std::optional<AlarmEvent> due;      // came while no run was going: starts next
        std::optional<AlarmEvent> waiting;  // the latest that came since: starts after
        bool busySaid = false;   // that an alarm waits for the run
        bool limitSaid = false;  // that a run was ended at its time limit
    };
    void Loop();
    // 0 with `pid` set, or the errno value.
    int Start(const AlarmEvent& event, int& pid) const;

    std::string LimitText() const;

    const std::string path_;
    const posix::FileDescriptor output_;
    const std::chrono::milliseconds runLimit_;
    const std::chrono::milliseconds endGrace_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::map<std::size_t, Slot> slots_;  // by rule
    bool stopping_ = false;
    bool news_ = false;
    std::size_t started_ = 0;
    std::size_t tried_ = 0;
    std::optional<std::string> failure_;
    std::string failureSaid_;  // the last failure said, until a start works
    std::vector<std::string> notices_;
    std::thread thread_;
};

// Opens the file at `path` that the program's output is appended to (made when missing). Empty,
// or what failed: "cannot append the alarm program's output to out.fifo: it is not a regular file
// (a folder, a FIFO or a device)".
std::string OpenProgramOutputFile(const std::string& path, posix::FileDescriptor& file);
