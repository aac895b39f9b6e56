#include "record/line_file.h"

#include <cerrno>

#include "platform/posix/thread_name.h"

LineFile::LineFile(OutputFile file, std::string name) : file_(std::move(file)), name_(std::move(name))
{
    writer_ = std::thread([this] {
        posix::NameThisThread("line-file");
        WriterLoop();
    });
}

LineFile::~LineFile() { Stop(); }

void LineFile::Append(std::string_view lines)
{
    {
        std::lock_guard guard(lock_);
        if (!accepting_) return;
        if (waiting_.size() + lines.size() > MaxWaiting) {
            accepting_ = false;
            if (!failure_) failure_ = "cannot write " + name_ + ": the disk does not keep up";
        } else {
            waiting_.append(lines);
        }
    }
    wake_.notify_one();
}

void LineFile::Stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        accepting_ = false;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
}

std::optional<std::string> LineFile::TakeFailure()
{
    std::lock_guard guard(lock_);
    if (!failure_ || failureTaken_) return std::nullopt;
    failureTaken_ = true;
    return failure_;
}

void LineFile::Fail(const std::string& cause)
{
    std::lock_guard guard(lock_);
    accepting_ = false;
    waiting_.clear();
    if (!failure_) failure_ = "cannot write " + name_ + ": " + cause;
}

void LineFile::WriterLoop()
{
    std::string text;
    for (;;) {
        bool last;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !accepting_ || !waiting_.empty(); });
            text.swap(waiting_);
            last = stopping_ || !accepting_;
        }
        if (!Write(text, last) || last) break;
        text.clear();
    }
    file_.Close();
}

bool LineFile::Write(const std::string& text, bool last)
{
    std::size_t written = 0;
    if (const int error = WriteWholeLines(file_, fileSize_, text, written); error != 0) {
        const auto lastLineEnd = std::string_view(text).substr(0, written).rfind('\n');
        const std::uint64_t whole = fileSize_ + (lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1);
        if (whole != fileSize_ + written) file_.Truncate(whole);
        Fail(ErrorText(error));
        return false;
    }
    fileSize_ += written;
    if (file_.Removed()) {
        Fail(ErrorText(ENOENT) + " (the file or its folder was removed)");
        return false;
    }
    if (last) {
        if (const int error = file_.Sync(); error != 0) {
            Fail(ErrorText(error));
            return false;
        }
    }
    return true;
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
        const std::size_t room = static_cast<std::size_t>(kPage - offset % kPage);
        std::size_t end = text.size();
        if (text.size() - written > room) {
            const auto lastEnd = text.rfind('\n', written + room - 1);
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
