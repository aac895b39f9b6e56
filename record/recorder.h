#pragma once
// A recording: a subscriber of the reading pipeline. Readings handed in by the serial event thread
// wait in a bounded queue and are turned into rows and written by a writer thread of its own, so
// in normal running neither the event thread nor the user-interface thread waits for the disk.
// No reading is ever dropped: while the queue is full the reading side waits for the writer (the
// serial line's own flow holds the meter back meanwhile). Rows reach the file at least every
// FlushInterval, whole lines only. The first failure (a full disk, a removed folder) ends the
// recording; the rows written so far stay whole and TakeFailure reports it once. Once the
// recording has failed or stopped, readings are ignored and nothing waits. The writing itself is
// record/line_file's writer thread, named "recorder".
//
// Threads: TakeReading from one reading thread (the serial event thread); everything else from
// one owning thread (the user-interface thread, or kestrov-log's main thread). The owner stops the
// recorder before it unsubscribes it, so a reading side waiting on a full queue is let go first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/posix/output_file.h"
#include "record/integrator.h"
#include "record/line_file.h"
#include "record/pipeline.h"
#include "record/row_format.h"
#include "record/timed_reading.h"

class ReadingRecorder : public ReadingSubscriber, private LineWriter {
public:
    // A row reaches the file within a second; a recording wakes its writer once a second.
    static constexpr std::chrono::milliseconds FlushInterval{1000};
    // Readings queued for the writer at most. 16384 readings are some 18 s of a meter at 115200
    // baud (about 900 a second), far longer than a disk's hiccup, in about 2.9 MB with their
    // numbers; the queue and the batch being written are two such blocks, reserved at the start
    // and never grown, so the recorder's memory stays flat however fast the readings come.
    static constexpr std::size_t QueueCapacity = 16384;

    // Starts writing the header and then one row per reading to `file`. `name` is how messages
    // name the file ("recordings/kestrov-20261216-140307.csv"); `start` is the zero of elapsed_s
    // and of the integration.
    // `meter` tags the Influx lines.
    ReadingRecorder(OutputFile file, std::string name, RecordFormat format, std::chrono::steady_clock::time_point start,
                    std::string meter = {});
    ~ReadingRecorder() override;

    // Queues one reading. Waits while the queue is full, until the writer has taken it or the
    // recording has ended; ignored once the recording has stopped or failed.
    void TakeReading(const TimedReading& reading) override;
    // Writes what is queued, hands it to the disk and closes the file. Waits for the writer
    // thread; later calls do nothing.
    using LineWriter::Stop;
    // False once stopped or failed.
    using LineWriter::Running;
    // Called on the writer thread when the writing ends (a failure, or Stop), so that an owner
    // that sleeps until something happens hears of it.
    void OnEnded(std::function<void()> ended);
    // "Recording stopped: cannot write NAME: CAUSE" the first time after a failure, then empty.
    using LineWriter::TakeFailure;

    using LineWriter::Name;
    RecordFormat Format() const { return format_; }
    std::uint64_t RowsWritten() const { return rowsWritten_.load(std::memory_order_relaxed); }
    // Readings queued for the writer now (at most QueueCapacity).
    std::size_t Queued() const;

private:
    bool Due() const override;
    void TakeQueued() override;
    void DropQueued() override { waiting_.clear(); }
    // Formats the batch taken: its rows, after the header in the first one.
    std::string_view Lines() override;
    void Written() override;
    void Ended() override;

    const RecordFormat format_;
    const std::chrono::steady_clock::time_point start_;
    const std::string meter_;

    // Guarded by lock_.
    std::vector<TimedReading> waiting_;
    std::function<void()> ended_;

    // Writer thread only.
    std::vector<TimedReading> batch_;
    ChargeTotal total_;
    std::string text_;
    bool headerWritten_ = false;

    std::atomic<std::uint64_t> rowsWritten_{0};
};

// Makes `folder` (and its parents) when missing and a new file kestrov-YYYYMMDD-HHMMSS.csv (or
// .jsonl) in it, named from the local time `now`; "-2", "-3"... are added while a name is taken,
// so nothing is ever overwritten. Returns the file's name (folder/kestrov-...), or throws
// nothing and returns empty with `error` set to a message naming what failed and why, ending
// with `folderRemedy` when the folder cannot be made (where the user chooses the folder).
std::string CreateRecordingFile(const std::string& folder, std::chrono::system_clock::time_point now,
                                RecordFormat format, OutputFile& file, std::string& error,
                                std::string_view folderRemedy =
                                    "Choose another recordings folder in Kestrov.ini or make this one writable.");
