#pragma once
// kestrov-log's work between the command line and the exit: the serial port object with the
// program's parser on it, the reading pipeline from the parser to the recorder, and the wait for a
// port that went away. One owning thread (main) calls everything; the readings arrive on the
// serial event thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/output_file.h"
#include "record/pipeline.h"
#include "record/recorder.h"
#include "record/statistics.h"
#include "serial/reconnect.h"
#include "serial/serial_event.h"
#include "tools/log/options.h"
#include "tools/log/run_gate.h"
#include "tools/log/status_line.h"

// How a run in `format` is recorded.
RecordFormat RecordingFormat(LogFormat format);

class Logger {
public:
    explicit Logger(const LogOptions& options);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the port. Empty on success, else the words the program's error box would show.
    std::string OpenPort();
    // Records into `file` from the opening of the port on: readings that arrived before this call
    // are written first. `name` is how messages name the file.
    void StartRecording(OutputFile file, const std::string& name);

    enum class State { Running, Waiting, Lost, Failed };
    // Looks after the connection, about four times a second: notices a port that went away and,
    // when waiting for it, tries to open it again once a second, while its name still leads where
    // it led when it was opened (serial/reconnect). Returns what the run is doing; `note` gets a
    // line worth telling the user ("COM1 went away...") when something changed.
    State Poll(std::chrono::steady_clock::time_point now, std::string& note);

    LogStatus Status(std::chrono::steady_clock::time_point now) const;
    // True while the port is away and tried again once a second.
    bool WaitingForLine() const { return line_.Current() == Reconnect::State::Waiting; }
    // `look` is called from another thread when Poll has news: the port's event thread ended
    // (the line was lost) or the recording stopped writing. Before OpenPort; one logger a process.
    void OnNews(void (*look)());
    // True from the event thread's last word until Poll has seen it end: look again shortly.
    bool LineEnding() const;
    // Records nothing from the next reading on (a stop rule fired on this one); the port stays
    // open until Finish. Any thread, a subscriber of the run too.
    void EndRecordingNow() { gate_.Close(); }
    // When the recording's clock started: the opening of the port. With --duration, no reading
    // received from this plus the duration on is recorded.
    std::chrono::steady_clock::time_point Start() const { return start_; }
    // Ends the run: stops the port and the reading hook, writes what is queued and closes the
    // output. Returns the recording's failure ("Recording stopped: cannot write ...") or empty.
    std::string Finish();

    const std::string& PortText() const { return options_.port; }
    // The meter's id, which tags the lines of --format influx. Before StartRecording.
    void SetMeterId(std::string id) { meterTag_ = std::move(id); }

    // Hands `subscriber` every reading of the run as it is recorded (those that came before the
    // output existed first, none after --duration's end), with the lost and returned lines in
    // order. Call before OpenPort; the subscriber must outlive Finish.
    void AddSubscriber(ReadingSubscriber& subscriber) { run_.Subscribe(subscriber); }

private:
    LogOptions options_;
    std::string openName_;  // the name open_port is given ("COM1", or the alias of a device path)
    std::string meterTag_;

    // The road every reading takes (built in the constructor; the recorder joins it in
    // StartRecording, the subscribers given to AddSubscriber before OpenPort):
    //   parser -> readings_: every whole reading as it arrives, from the port's first byte on
    //          -> gate_ -> run_: the readings of the run, as they are recorded (held until the
    //             output exists, none after --duration's end or a stop rule) -> statistics_,
    //             latest_, recorder_, and what AddSubscriber added: the live feed, the metrics
    //             and the alarms
    // Nothing subscribes to readings_ but the gate. The port is declared after them: it is
    // closed, and its event thread gone, before any of them goes.
    ReadingPipeline run_;
    RunGate gate_{run_};
    ReadingPipeline readings_;
    ReadingStatistics statistics_;
    FunctionSubscriber latest_;
    std::unique_ptr<ReadingRecorder> recorder_;

    Tserial_event port_;
    Reconnect line_{port_};
    std::chrono::steady_clock::time_point start_{};    // set by the successful open
    bool opened_ = false;
    std::chrono::steady_clock::time_point lastTry_{};  // of the port, while waiting for it

    // The latest texts and power for the status line, from the serial event thread.
    mutable std::mutex latestLock_;
    std::string latestVoltage_;
    std::string latestCurrent_;
    std::optional<double> latestWatts_;
};
