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

#include "alarms/evaluator.h"

class ProgramAction : public AlarmListener {
public:
    // How often programs that run are looked at, to collect the ones that ended.
    static constexpr std::chrono::milliseconds CollectInterval{100};

    // `path`: the program, as posix::FindProgram found it.
    explicit ProgramAction(std::string path);
    // Programs still running are left to run; they are not waited for.
    ~ProgramAction();
    ProgramAction(const ProgramAction&) = delete;
    ProgramAction& operator=(const ProgramAction&) = delete;

    void AlarmHappened(const AlarmEvent& event) override;
    // "cannot run PATH: CAUSE" once after a start that failed, then empty until the next failure.
    std::optional<std::string> TakeFailure();
    // Programs started so far.
    std::size_t Started() const;

private:
    struct Slot {
        int pid = 0;  // the rule's program that runs, -1 while it starts, or 0
        std::optional<AlarmEvent> waiting;
    };
    void Loop();
    // 0 with `pid` set, or the errno value.
    int Start(const AlarmEvent& event, int& pid) const;

    const std::string path_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::map<std::size_t, Slot> slots_;  // by rule
    bool stopping_ = false;
    bool news_ = false;
    std::size_t started_ = 0;
    std::optional<std::string> failure_;
    std::thread thread_;
};
