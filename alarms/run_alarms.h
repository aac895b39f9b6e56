#pragma once
// A set of alarm rules at work, as kestrov-log and the window program run them: the rules evaluated
// on the readings, their events written beside the recording (NAME.events.csv), handed to a
// program (--on-alarm-exec, the Alarms dialog's program) and to the live feed's event topic, and
// told to the owner, which says them and ends the recording at a stop. The run's totals (the
// capacity test's figures) come from here too.
//
// Threads: AlarmHappened from the reading side (the evaluator calls it); everything else from the
// owning thread (kestrov-log's main, the window's user-interface thread).
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alarms/evaluator.h"
#include "alarms/events_file.h"
#include "alarms/program_action.h"

class RunAlarms : public AlarmListener {
public:
    // `start`: from when a silent meter counts towards nodata.
    RunAlarms(std::vector<AlarmRule> rules, std::chrono::steady_clock::time_point start);
    ~RunAlarms() override;
    RunAlarms(const RunAlarms&) = delete;
    RunAlarms& operator=(const RunAlarms&) = delete;

    // The subscriber to hand the run's readings to.
    ReadingSubscriber& Subscriber() { return evaluator_; }

    // These three before readings flow. The events go to `file` (a new file named `name`);
    // elapsed_s counts from `start`, the recording's.
    void WriteEvents(OutputFile file, const std::string& name, std::chrono::steady_clock::time_point start);
    // `path` as posix::FindProgram found it; its output goes to `output` (OpenProgramOutputFile),
    // or to /dev/null without one.
    void RunProgram(const std::string& path, posix::FileDescriptor output = {});
    // Alarm and stop events go to `publish` too (the live feed's event topic): called on the
    // reading side, it must not wait.
    using Publisher = std::function<void(std::string_view event, const std::string& text)>;
    void PublishTo(Publisher publish) { publish_ = std::move(publish); }
    // Called on the reading side when a stop rule fires, before the next reading comes: ends the
    // recording there. Must not wait.
    void OnStop(std::function<void()> stop) { onStop_ = std::move(stop); }

    // Checks the rules that wait for time to pass (nodata), about four times a second.
    void Tick(std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall);
    // The recording's own events, in order with the rest.
    void Announce(AlarmEventKind kind, std::chrono::steady_clock::time_point when,
                  std::chrono::system_clock::time_point wall);
    // Lines worth telling the user since the last call: alarms on and off, a stop, a failure of the
    // events file or of the program (once), a program run ended at its time limit.
    std::vector<std::string> TakeNotices();
    // The stop, once a stop rule fired.
    std::optional<AlarmEvent> Stop() const;
    RunTotals Totals() const { return evaluator_.Totals(); }
    // The alarms that are on now, with their latest values.
    std::vector<AlarmEvaluator::ActiveAlarm> ActiveAlarms() const { return evaluator_.ActiveAlarms(); }
    const std::vector<AlarmRule>& Rules() const { return evaluator_.Rules(); }
    // The rules changed during a recording: a rules_changed row naming `next`'s rules ("; " between
    // them), then `next` writes the recording's later events to the same file. Neither may take
    // readings meanwhile.
    void HandEventsTo(RunAlarms& next, std::chrono::steady_clock::time_point when,
                      std::chrono::system_clock::time_point wall);
    // Writes the events that are queued and closes the events file. Its failure, or empty.
    std::string Finish();

    void AlarmHappened(const AlarmEvent& event) override;

private:
    AlarmEvaluator evaluator_;
    std::unique_ptr<EventsFile> events_;
    std::unique_ptr<ProgramAction> program_;
    Publisher publish_;
    std::function<void()> onStop_;
    std::string eventsFailure_;  // said once, reported again by Finish
    bool stopped_ = false;       // a stop rule fired; AlarmHappened's alone (the evaluator serializes it)

    mutable std::mutex lock_;
    std::deque<std::string> notices_;
    std::size_t unsaid_ = 0;  // alarm events past the notices kept
    std::optional<AlarmEvent> stop_;
};

// "voltage<10.5 for 5s: stop at 10.42 V"; the rule alone without a value.
std::string AlarmEventText(const AlarmEvent& event);
