#pragma once
// kestrov-log's work between the command line and the exit: the serial port object with the
// program's parser on it, each completed reading handed to the recorder, and the wait for a port
// that went away. One owning thread (main) calls everything; the readings arrive on the serial
// event thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/output_file.h"
#include "record/recorder.h"
#include "record/statistics.h"
#include "serial/reconnect.h"
#include "serial/serial_event.h"
#include "tools/log/options.h"
#include "tools/log/status_line.h"

class Logger {
public:
    explicit Logger(const LogOptions& options);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the port. Empty on success, else the words the program's error box would show.
    std::string OpenPort();
    // Records into `file` from the first opening of the port on: readings that arrived before
    // this call are written first. `name` is how messages name the file.
    void StartRecording(OutputFile file, const std::string& name);

    enum class State { Running, Waiting, Lost, Failed };
    // Looks after the connection, about four times a second: notices a port that went away and,
    // when waiting for it, tries to open it again once a second, while its name still leads where
    // it led when it was opened (serial/reconnect). Returns what the run is doing; `note` gets a
    // line worth telling the user ("COM1 went away...") when something changed.
    State Poll(std::chrono::steady_clock::time_point now, std::string& note);

    LogStatus Status(std::chrono::steady_clock::time_point now) const;
    // When the recording's clock started: the first opening of the port. With --duration, no
    // reading received from this plus the duration on is recorded.
    std::chrono::steady_clock::time_point Start() const { return start_; }
    // Ends the run: stops the port and the reading hook, writes what is queued and closes the
    // output. Returns the recording's failure ("Recording stopped: cannot write ...") or empty.
    std::string Finish();

    const std::string& PortText() const { return options_.port; }

private:
    void TakeReading(const std::string& voltage, const std::string& current,
                     std::chrono::steady_clock::time_point received);

    LogOptions options_;
    std::string openName_;  // the name open_port is given ("COM1", or the alias of a device path)
    Tserial_event port_;
    Reconnect line_{port_};
    ReadingStatistics statistics_;
    std::chrono::steady_clock::time_point start_{};  // set by the successful open
    bool opened_ = false;
    std::chrono::steady_clock::time_point lastTry_{};  // of the port, while waiting for it

    // Guards what the serial event thread hands over: the recorder (replaced only under it),
    // the readings that came before it, and the latest texts for the status line.
    mutable std::mutex readingsLock_;
    std::optional<std::chrono::steady_clock::time_point> end_;
    std::unique_ptr<ReadingRecorder> recorder_;
    std::vector<TimedReading> early_;
    std::string latestVoltage_;
    std::string latestCurrent_;
};
