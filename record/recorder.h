#pragma once
// A recording: readings handed in by the serial event thread, turned into rows and written by a
// writer thread of its own, so neither the event thread nor the user-interface thread ever waits
// for the disk. Rows reach the file at least every FlushInterval, whole lines only. The first
// failure (a full disk, a removed folder) ends the recording; the rows written so far stay whole
// and TakeFailure reports it once.
//
// Threads: Add from any thread (the serial event thread); everything else from one owning thread
// (the user-interface thread, or kestrov-log's main thread).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/output_file.h"
#include "record/integrator.h"
#include "record/row_format.h"
#include "record/timed_reading.h"

class ReadingRecorder {
public:
    static constexpr std::chrono::milliseconds FlushInterval{250};
    // Readings waiting for the writer beyond this many end the recording (a disk that hangs).
    static constexpr std::size_t MaxWaiting = std::size_t{1} << 20;

    // Starts writing the header and then one row per reading to `file`. `name` is how messages
    // name the file ("recordings/kestrov-20261216-140307.csv"); `start` is the zero of elapsed_s
    // and of the integration.
    ReadingRecorder(OutputFile file, std::string name, RecordFormat format, std::chrono::steady_clock::time_point start);
    ~ReadingRecorder();
    ReadingRecorder(const ReadingRecorder&) = delete;
    ReadingRecorder& operator=(const ReadingRecorder&) = delete;

    // Queues one reading; never waits for the disk. Ignored once the recording has stopped.
    void Add(const TimedReading& reading);
    // Writes what is queued, hands it to the disk and closes the file. Waits for the writer
    // thread; later calls do nothing.
    void Stop();
    // False once stopped or failed.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // "Recording stopped: cannot write NAME: CAUSE" the first time after a failure, then empty.
    std::optional<std::string> TakeFailure();

    const std::string& Name() const { return name_; }
    RecordFormat Format() const { return format_; }
    std::uint64_t RowsWritten() const { return rowsWritten_.load(std::memory_order_relaxed); }

private:
    void WriterLoop();
    // Formats and writes one batch; false after a failure.
    bool WriteBatch(const std::vector<TimedReading>& batch, bool last);
    void Fail(const std::string& cause);
    // Writes whole lines in pieces a kill cannot cut; `written` tells how much went out.
    int WriteLines(std::string_view text, std::size_t& written);

    OutputFile file_;
    const std::string name_;
    const RecordFormat format_;
    const std::chrono::steady_clock::time_point start_;

    std::mutex lock_;  // guards the fields up to the thread
    std::condition_variable wake_;
    std::vector<TimedReading> waiting_;
    bool stopping_ = false;
    bool accepting_ = true;
    std::optional<std::string> failure_;
    bool failureTaken_ = false;
    std::thread writer_;

    // Writer thread only.
    ChargeIntegrator integrator_;
    std::string text_;
    std::uint64_t fileSize_ = 0;
    bool headerWritten_ = false;
    std::chrono::steady_clock::time_point lastRemovedCheck_{};

    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> rowsWritten_{0};
};

// Makes `folder` (and its parents) when missing and a new file kestrov-YYYYMMDD-HHMMSS.csv (or
// .jsonl) in it, named from the local time `now`; "-2", "-3"... are added while a name is taken,
// so nothing is ever overwritten. Returns the file's name (folder/kestrov-...), or throws
// nothing and returns empty with `error` set to a message naming what failed and why.
std::string CreateRecordingFile(const std::string& folder, std::chrono::system_clock::time_point now,
                                RecordFormat format, OutputFile& file, std::string& error);
