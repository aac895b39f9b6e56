#pragma once
// kestrov-log's standard error, written by a thread of its own: what the main loop says is queued
// and never waits for the reader, so a standard error nobody reads (a full pipe, a terminal held
// by Ctrl-S) holds back neither the signals, the end of --duration nor a reconnect. At most
// `limit` messages wait; more are dropped, and how many is said once the queue has room again.
// The status line is kept apart: only its latest text is drawn, after the messages before it, and
// a message first clears it from the terminal.
//
// Thread safety: every member but the destructor may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class ErrorOutput {
public:
    // Writes to `fd` from a thread that takes no signal (they stay with the main loop).
    explicit ErrorOutput(int fd, std::size_t limit = 256);
    // Waits as Close(std::chrono::seconds(2)) does.
    ~ErrorOutput();
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    // Queues `text`, whole lines; never waits. Dropped and counted when the queue is full.
    void Put(std::string text);
    // The status line's latest text (no line end or terminal codes), drawn in place on its line.
    void Status(std::string text);
    // Leaves the status line drawn last on a line of its own: what is said after starts below it.
    void EndStatus();
    // Waits until everything queued is written, at most `limit`. True when it was.
    bool Flush(std::chrono::milliseconds limit);
    // Flushes, at most `limit`, and ends the writing thread. A thread still held by the reader is
    // left to the process's exit (what it holds is then lost): this object must outlive it, so the
    // caller keeps it to the end when Close returns false. Nothing is written after.
    bool Close(std::chrono::milliseconds limit);

    // How many messages were dropped since the last "were dropped" note.
    std::size_t Dropped() const;

private:
    void Run();
    // Writes all of `text`; false when the descriptor refuses it for good (closed, no reader).
    bool WriteAll(const std::string& text);

    const int fd_;
    const std::size_t limit_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::string status_;          // the status line to draw next
    bool statusPending_ = false;  // status_ not drawn yet
    bool endStatus_ = false;      // a line end after the status line is asked for
    std::size_t dropped_ = 0;
    bool busy_ = false;           // the writer is writing what it took
    bool stopping_ = false;
    bool closed_ = false;
    std::thread writer_;
};
