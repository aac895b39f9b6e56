/*
 * Moves queued text to a file on one writer thread. The loop takes the queue under lock_, then
 * builds and writes the lines without it, so producers wait for the swap and not for the disk.
 * Stopping, refusing and failing all clear accepting_, which ends the loop after the batch in
 * hand. LineFile supplies a plain text queue for this, and WriteWholeLines picks where each write
 * ends.
 */
#include "record/line_file.h"

#include <cerrno>

#include "platform/posix/thread_name.h"

// fileSize_ starts at 0, so the file handed in must be empty: the page limits and the cut after a
// failure are both worked out from it.
LineWriter::LineWriter(OutputFile file, std::string name, Settings settings)
    : file_(std::move(file)), name_(std::move(name)), settings_(settings)
{
}

LineWriter::~LineWriter() { Stop(); }

void LineWriter::Start()
{
    writer_ = std::thread([this] { WriterLoop(); });
}

void LineWriter::Stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        accepting_ = false;
    }
    // The flags were set under lock_, so the writer either sees them before it sleeps or gets this
    // call. Producers waiting for room are woken too, as no more lines are accepted.
    wake_.notify_one();
    room_.notify_all();
    if (writer_.joinable()) writer_.join();
    running_.store(false, std::memory_order_release);
}

std::optional<std::string> LineWriter::TakeFailure()
{
    std::lock_guard guard(lock_);
    if (!failure_ || failureTaken_) return std::nullopt;
    failureTaken_ = true;
    return failure_;
}

std::string LineWriter::FailureText(const std::string& cause) const
{
    return std::string(settings_.failurePrefix) + "cannot write " + name_ + ": " + cause;
}

// Leaves the queue alone and wakes nobody: the caller has to notify wake_ afterwards, as Append
// does.
void LineWriter::RefuseMore(const std::string& cause)
{
    accepting_ = false;
    if (!failure_) failure_ = FailureText(cause);
}

// Takes lock_ itself, so it must be called without it.
void LineWriter::Fail(const std::string& cause)
{
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        DropQueued();
        if (!failure_) failure_ = FailureText(cause);
    }
    room_.notify_all();
}

void LineWriter::WriterLoop()
{
    posix::NameThisThread(settings_.threadName);
    for (;;) {
        bool last;
        {
            std::unique_lock guard(lock_);
            const auto ready = [this] { return stopping_ || !accepting_ || Due(); };
            if (settings_.flushInterval.count() > 0) {
                // A timeout goes on as well, so the batch taken below may be empty.
                wake_.wait_for(guard, settings_.flushInterval, ready);
            } else {
                wake_.wait(guard, ready);
            }
            TakeQueued();
            // Read under the same lock as the take: once it is true nothing more can be queued, so
            // this batch is the final one.
            last = stopping_ || !accepting_;
        }
        room_.notify_all();
        if (!Write(last) || last) break;
    }
    running_.store(false, std::memory_order_release);
    file_.Close();
    Ended();
}

bool LineWriter::Write(bool last)
{
    const std::string_view text = Lines();
    std::size_t written = 0;
    if (const int error = WriteWholeLines(file_, fileSize_, text, written); error != 0) {
        // Keep the file to its last whole line: a reader never meets a cut line.
        const auto lastLineEnd = text.substr(0, written).rfind('\n');
        // With fileSize_ 100 and 4 bytes of "ab\ncd\n" written, the last line end is at 2, so
        // whole is 103 and the stray "c" at 103 is cut off.
        const std::uint64_t whole = fileSize_ + (lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1);
        if (whole != fileSize_ + written) file_.Truncate(whole);
        Fail(ErrorText(error));
        return false;
    }
    fileSize_ += written;
    // Runs before the removal and sync checks, so the owner counts these lines even if one of
    // those then fails.
    Written();

    // The lines go nowhere once the folder is gone: say so rather than write into a deleted file.
    const auto now = std::chrono::steady_clock::now();
    if (last || now - lastRemovedCheck_ >= settings_.removedCheckInterval) {
        lastRemovedCheck_ = now;
        if (file_.Removed()) {
            Fail(ErrorText(ENOENT) + " (the file or its folder was removed)");
            return false;
        }
    }
    if (last) {
        if (const int error = file_.Sync(); error != 0) {
            Fail(ErrorText(error));
            return false;
        }
    }
    return true;
}

LineFile::LineFile(OutputFile file, std::string name)
    : LineWriter(std::move(file), std::move(name), Settings{"line-file", "", {}, {}})
{
    // Started here and not in the base constructor, because the thread calls hooks that need this
    // class and its strings built.
    Start();
}

// The thread must be joined while waiting_ and taken_ still exist; the base destructor would be
// too late.
LineFile::~LineFile() { Stop(); }

void LineFile::Append(std::string_view lines)
{
    {
        std::lock_guard guard(lock_);
        if (!Accepting()) return;
        // The piece is queued whole or not at all. What was already waiting is still written
        // before the writer ends.
        if (waiting_.size() + lines.size() > MaxWaiting) {
            RefuseMore("the disk does not keep up");
        } else {
            waiting_.append(lines);
        }
    }
    wake_.notify_one();
}

void LineFile::TakeQueued()
{
    taken_.clear();
    taken_.swap(waiting_);
}

int WriteWholeLines(OutputFile& file, std::uint64_t fileSize, std::string_view text, std::size_t& written)
{
    // The kernel may stop a write that a kill -9 interrupts between two pages of the file. So each
    // write ends at a line end and stays within one page, and a line that straddles two pages goes
    // alone: a kill then leaves whole lines (but for the tens of nanoseconds that one short line's
    // copy takes).
    constexpr std::uint64_t kPage = 4096;
    written = 0;
    while (written < text.size()) {
        const std::uint64_t offset = fileSize + written;
        // Between 1 and 4096. At offset 4000 room is 96, so of 30-byte lines three go out (90
        // bytes); at 4090 room is 6, so the next line goes alone.
        const std::size_t room = static_cast<std::size_t>(kPage - offset % kPage);
        std::size_t end = text.size();
        if (text.size() - written > room) {
            const auto lastEnd = text.rfind('\n', written + room - 1);
            // rfind searches back to the start of text, so it may find a line end that has already
            // been written.
            if (lastEnd != std::string_view::npos && lastEnd >= written) {
                end = lastEnd + 1;
            } else {
                const auto lineEnd = text.find('\n', written);
                end = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
            }
        }
        std::size_t done = 0;
        const int error = file.Write(text.substr(written, end - written), done);
        written += done;
        if (error != 0) return error;
    }
    return 0;
}
