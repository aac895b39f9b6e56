#pragma once
// A file of whole lines written by a thread of its own: the lines handed in reach the file at
// once, the caller never waits for the disk, and a kill leaves whole lines only. The first
// failure (a full disk, a removed folder) ends the writing; the lines written so far stay whole
// and TakeFailure reports it once. Used for the files beside a recording (the events file).
//
// Threads: Append from any thread; Stop and TakeFailure from the owning thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/output_file.h"

class LineFile {
public:
    // Bytes waiting for the writer beyond this end the writing (a disk that hangs).
    static constexpr std::size_t MaxWaiting = std::size_t{1} << 20;

    // `name` is how messages name the file.
    LineFile(OutputFile file, std::string name);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Queues whole lines (each ending in "\n"); ignored once stopped or failed.
    void Append(std::string_view lines);
    // Writes what is queued, hands it to the disk and closes the file. Later calls do nothing.
    void Stop();
    // "cannot write NAME: CAUSE" the first time after a failure, then empty.
    std::optional<std::string> TakeFailure();
    const std::string& Name() const { return name_; }

private:
    void WriterLoop();
    bool Write(const std::string& text, bool last);
    void Fail(const std::string& cause);

    OutputFile file_;
    const std::string name_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::string waiting_;
    bool stopping_ = false;
    bool accepting_ = true;
    std::optional<std::string> failure_;
    bool failureTaken_ = false;
    std::thread writer_;
    std::uint64_t fileSize_ = 0;  // writer thread only
};

// Writes `text` (whole lines) to `file`, whose size is `fileSize`, in pieces a kill -9 cannot
// cut: each write ends at a line end and stays within one page. Returns 0 or the errno value;
// `written` tells how much went out.
int WriteWholeLines(OutputFile& file, std::uint64_t fileSize, std::string_view text, std::size_t& written);
