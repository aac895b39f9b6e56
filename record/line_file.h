#pragma once
// Files of whole lines written by a thread of their own, so that the side handing the lines in
// never waits for the disk, and a kill leaves whole lines only. The first failure (a full disk, a
// removed folder) ends the writing; the lines written so far stay whole and TakeFailure reports
// it once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/output_file.h"

// The writer thread shared by the line files and the recordings. Its owner keeps a queue under
// lock_; the thread takes what is queued in one go, has the owner turn it into whole lines outside
// the lock, and writes them. A write that fails cuts the file back to its last whole line, drops
// the queue and ends the writing. Stop writes what is queued, hands it to the disk and closes the
// file.
//
// An owner derives from it, calls Start once it is built and Stop in its own destructor (the
// thread calls the owner's hooks). Stop and TakeFailure from the owning thread.
class LineWriter {
public:
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Writes what is queued, hands it to the disk and closes the file. Waits for the writer
    // thread; later calls do nothing.
    void Stop();
    // False once stopped or failed.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // "cannot write NAME: CAUSE" (after the owner's prefix) the first time after a failure, then empty.
    std::optional<std::string> TakeFailure();
    const std::string& Name() const { return name_; }

protected:
    struct Settings {
        const char* threadName;
        std::string_view failurePrefix;  // put before "cannot write NAME: CAUSE"
        // The writer writes at least this often, queued lines or not; zero: only when Due.
        std::chrono::milliseconds flushInterval{0};
        // The file is checked for removal at most this often (and always at the end); zero:
        // after every write.
        std::chrono::milliseconds removedCheckInterval{0};
    };

    // `name` is how messages name the file.
    LineWriter(OutputFile file, std::string name, Settings settings);
    virtual ~LineWriter();

    // Starts the writer thread.
    void Start();

    // With lock_ held: whether what is queued is to be written before the flush interval ends.
    virtual bool Due() const = 0;
    // With lock_ held: moves what is queued to the writer's side.
    virtual void TakeQueued() = 0;
    // With lock_ held: the writing has failed and what is queued goes nowhere.
    virtual void DropQueued() = 0;
    // Writer thread: what was taken, as whole lines (each ending in "\n").
    virtual std::string_view Lines() = 0;
    // Writer thread: the lines are in the file.
    virtual void Written() {}
    // Writer thread: the writing has ended and the file is closed.
    virtual void Ended() {}

    // With lock_ held: whether lines are still taken.
    bool Accepting() const { return accepting_; }
    // With lock_ held: takes no more lines; the writer writes what is queued and ends. `cause`
    // is reported as the failure.
    void RefuseMore(const std::string& cause);

    mutable std::mutex lock_;  // guards the owner's queue and the state up to the thread
    std::condition_variable wake_;  // the writer: something is due, or the end
    std::condition_variable room_;  // the owner's producers: the writer took the queue, or the end

private:
    void WriterLoop();
    // Writes what was taken; false after a failure.
    bool Write(bool last);
    void Fail(const std::string& cause);
    std::string FailureText(const std::string& cause) const;

    OutputFile file_;
    const std::string name_;
    const Settings settings_;
    bool stopping_ = false;
    bool accepting_ = true;
    std::optional<std::string> failure_;
    bool failureTaken_ = false;
    std::thread writer_;
    std::atomic<bool> running_{true};

    // Writer thread only.
    std::uint64_t fileSize_ = 0;
    std::chrono::steady_clock::time_point lastRemovedCheck_{};
};

// A file of lines handed in as text: they reach the file at once. Used for the files beside a
// recording (the events file).
//
// Threads: Append from any thread; Stop and TakeFailure from the owning thread.
class LineFile : private LineWriter {
public:
    // Bytes waiting for the writer beyond this end the writing (a disk that hangs).
    static constexpr std::size_t MaxWaiting = std::size_t{1} << 20;

    // `name` is how messages name the file.
    LineFile(OutputFile file, std::string name);
    ~LineFile() override;

    // Queues whole lines (each ending in "\n"); ignored once stopped or failed.
    void Append(std::string_view lines);
    using LineWriter::Name;
    using LineWriter::Stop;
    using LineWriter::TakeFailure;

private:
    bool Due() const override { return !waiting_.empty(); }
    void TakeQueued() override;
    void DropQueued() override { waiting_.clear(); }
    std::string_view Lines() override { return taken_; }

    std::string waiting_;
    std::string taken_;  // writer thread only
};

// Writes `text` (whole lines) to `file`, whose size is `fileSize`, in pieces a kill -9 cannot
// cut: each write ends at a line end and stays within one page. Returns 0 or the errno value;
// `written` tells how much went out.
int WriteWholeLines(OutputFile& file, std::uint64_t fileSize, std::string_view text, std::size_t& written);
