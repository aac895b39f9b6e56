#pragma once
// The events of a recording, in NAME.events.csv beside NAME.csv (or NAME.jsonl):
//   time,elapsed_s,event,rule,value
//   2026-12-16T14:03:07.250+01:00,1.250,alarm_on,voltage<10.5 for 5s: stop,10.42
// The same time stamps and numbers as the recording's rows, written line by line by a thread of
// its own as they happen (whole lines, nothing held back), so a kill leaves every event before it.
//
// Threads: AlarmHappened from any thread (the evaluator calls it); the rest from the owner.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "alarms/evaluator.h"
#include "platform/posix/output_file.h"
#include "record/line_file.h"

class EventsFile : public AlarmListener {
public:
    // Writes the header to `file` at once. `start` is the zero of elapsed_s: the recording's.
    EventsFile(OutputFile file, std::string name, std::chrono::steady_clock::time_point start);

    void AlarmHappened(const AlarmEvent& event) override;
    // Writes what is queued and closes the file; later events are dropped.
    void Stop();
    // "cannot write NAME: CAUSE" once after a failure, then empty.
    std::optional<std::string> TakeFailure();
    const std::string& Name() const { return lines_.Name(); }

private:
    const std::chrono::steady_clock::time_point start_;
    LineFile lines_;
};

// One row, line end included.
std::string EventRow(const AlarmEvent& event, std::chrono::steady_clock::time_point start);
extern const char* const EventsHeader;

// "recordings/kestrov-20261216-140307.events.csv" for "recordings/kestrov-20261216-140307.csv".
std::string EventsFileName(const std::string& recordingName);
