#include "tools/log/error_output.h"

#include <cerrno>
#include <utility>

#include "platform/posix/signal_wait.h"
#include "platform/posix/wait.h"

ErrorOutput::ErrorOutput(int fd, std::size_t limit) : fd_(fd), limit_(limit)
{
    // The thread is made with every signal blocked and keeps them so: a stop signal must reach
    // the main loop, which waits for it, never end the process from here.
    posix::StartWithSignalsBlocked([this] { writer_ = std::thread([this] { Run(); }); });
}

ErrorOutput::~ErrorOutput()
{
    Close(std::chrono::seconds(2));
}

void ErrorOutput::Put(std::string text)
{
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        if (queue_.size() >= limit_) {
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(text));
    }
    changed_.notify_all();
}

void ErrorOutput::Status(std::string text)
{
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        status_ = std::move(text);
        statusPending_ = true;
    }
    changed_.notify_all();
}

void ErrorOutput::EndStatus()
{
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        endStatus_ = true;
    }
    changed_.notify_all();
}

std::size_t ErrorOutput::Dropped() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

bool ErrorOutput::Flush(std::chrono::milliseconds limit)
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] {
        return closed_ || (queue_.empty() && !statusPending_ && !endStatus_ && dropped_ == 0 && !busy_);
    });
}

bool ErrorOutput::Close(std::chrono::milliseconds limit)
{
    const bool written = Flush(limit);
    std::unique_lock guard(lock_);
    if (!writer_.joinable()) return written;
    closed_ = true;
    stopping_ = true;
    const bool held = busy_;
    guard.unlock();
    changed_.notify_all();
    // A writer held in a write by a reader that does not read would hold this call too.
    if (held) {
        writer_.detach();
        return false;
    }
    writer_.join();
    return written;
}

bool ErrorOutput::WriteAll(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const long long n = posix::WriteSome(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Someone else made the shared description non-blocking: wait for room here instead.
            posix::Watch room;
            room.fd = fd_;
            room.write = true;
            posix::Wait(&room, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

void ErrorOutput::Run()
{
    bool drawn = false;   // a status line is on the terminal, not yet ended
    bool broken = false;  // the descriptor refused a write: nothing more goes there
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] {
            return stopping_ || !queue_.empty() || statusPending_ || endStatus_ || dropped_ > 0;
        });
        if (stopping_) return;
        std::string text;
        if (!queue_.empty()) {
            if (drawn) text = "\r\x1b[K";
            drawn = false;
            text += std::move(queue_.front());
            queue_.pop_front();
        } else if (dropped_ > 0) {
            // The reader is back and has taken everything that was queued.
            text = "kestrov-log: " + std::to_string(dropped_) + (dropped_ == 1 ? " message was" : " messages were") +
                   " dropped while standard error was not being read.\n";
            dropped_ = 0;
        } else if (statusPending_) {
            text = "\r" + status_ + "\x1b[K";
            statusPending_ = false;
            drawn = true;
        } else {
            if (drawn) text = "\n";
            drawn = false;
            endStatus_ = false;
        }
        busy_ = true;
        guard.unlock();
        if (!broken && !text.empty()) broken = !WriteAll(text);
        guard.lock();
        busy_ = false;
        changed_.notify_all();
    }
}
