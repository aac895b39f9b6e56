#include "record/recorder.h"

#include <cerrno>

#include "platform/posix/thread_name.h"
#include "reading/reading_value.h"
#include "record/line_file.h"

ReadingRecorder::ReadingRecorder(OutputFile file, std::string name, RecordFormat format,
                                 std::chrono::steady_clock::time_point start, std::string meter)
    : file_(std::move(file)), name_(std::move(name)), format_(format), start_(start), meter_(std::move(meter))
{
    waiting_.reserve(QueueCapacity);
    writer_ = std::thread([this] { WriterLoop(); });
}

ReadingRecorder::~ReadingRecorder() { Stop(); }

void ReadingRecorder::TakeReading(const TimedReading& reading)
{
    std::unique_lock guard(lock_);
    if (accepting_ && waiting_.size() >= QueueCapacity) {
        wake_.notify_one();
        room_.wait(guard, [this] { return !accepting_ || waiting_.size() < QueueCapacity; });
    }
    if (!accepting_) return;
    waiting_.push_back(reading);
    // Half a queue is worth writing at once: the writer keeps ahead of a fast line.
    if (waiting_.size() == QueueCapacity / 2) wake_.notify_one();
}

std::size_t ReadingRecorder::Queued() const
{
    std::lock_guard guard(lock_);
    return waiting_.size();
}

void ReadingRecorder::Stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        accepting_ = false;
    }
    wake_.notify_one();
    room_.notify_all();
    if (writer_.joinable()) writer_.join();
    running_.store(false, std::memory_order_release);
}

std::optional<std::string> ReadingRecorder::TakeFailure()
{
    std::lock_guard guard(lock_);
    if (!failure_ || failureTaken_) return std::nullopt;
    failureTaken_ = true;
    return failure_;
}

void ReadingRecorder::Fail(const std::string& cause)
{
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        waiting_.clear();
        if (!failure_) failure_ = "Recording stopped: cannot write " + name_ + ": " + cause;
    }
    room_.notify_all();
}

void ReadingRecorder::WriterLoop()
{
    posix::NameThisThread("recorder");
    std::vector<TimedReading> batch;
    batch.reserve(QueueCapacity);
    for (;;) {
        bool last;
        {
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, FlushInterval,
                           [this] { return stopping_ || !accepting_ || waiting_.size() >= QueueCapacity / 2; });
            batch.swap(waiting_);
            last = stopping_ || !accepting_;
        }
        room_.notify_all();
        if (!WriteBatch(batch, last) || last) break;
        batch.clear();
    }
    running_.store(false, std::memory_order_release);
    file_.Close();
    std::function<void()> ended;
    {
        std::lock_guard guard(lock_);
        ended = ended_;
    }
    if (ended) ended();
}

void ReadingRecorder::OnEnded(std::function<void()> ended)
{
    std::lock_guard guard(lock_);
    ended_ = std::move(ended);
}

bool ReadingRecorder::WriteBatch(const std::vector<TimedReading>& batch, bool last)
{
    text_.clear();
    if (!headerWritten_) text_.append(HeaderRow(format_));
    for (const TimedReading& reading : batch) {
        const auto amperes = ReadingValue(reading.current);
        const auto volts = ReadingValue(reading.voltage);
        if (amperes && volts) integrator_.Add(reading.received, *amperes, Watts(*volts, *amperes), reading.afterGap);
        RowValues values;
        // Whole milliseconds, rounded down: no row shows a time its reading had not reached.
        values.elapsedSeconds =
            static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(reading.received - start_).count()) / 1000.0;
        values.ampereHours = integrator_.AmpereHours();
        values.wattHours = integrator_.WattHours();
        if (format_ == RecordFormat::Influx) AppendInfluxRow(text_, meter_, reading, values);
        else AppendRow(text_, format_, reading, values);
    }
    std::size_t written = 0;
    if (const int error = WriteLines(text_, written); error != 0) {
        // Keep the file to its last whole line: a reader never meets a cut row.
        const auto lastLineEnd = std::string_view(text_).substr(0, written).rfind('\n');
        const std::uint64_t whole = fileSize_ + (lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1);
        if (whole != fileSize_ + written) file_.Truncate(whole);
        Fail(ErrorText(error));
        return false;
    }
    fileSize_ += written;
    headerWritten_ = true;
    rowsWritten_.fetch_add(batch.size(), std::memory_order_relaxed);

    // The rows go nowhere once the folder is gone: say so rather than record into a deleted file.
    const auto now = std::chrono::steady_clock::now();
    if (last || now - lastRemovedCheck_ >= std::chrono::seconds(1)) {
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

int ReadingRecorder::WriteLines(std::string_view text, std::size_t& written)
{
    return WriteWholeLines(file_, fileSize_, text, written);
}

std::string CreateRecordingFile(const std::string& folder, std::chrono::system_clock::time_point now,
                                RecordFormat format, OutputFile& file, std::string& error,
                                std::string_view folderRemedy)
{
    error.clear();
    const std::string base = (folder.empty() ? std::string(".") : folder) + "/kestrov-" + FileStamp(now);
    const std::string extension = "." + std::string(FileExtension(format));
    if (const int made = MakeFolders(folder.empty() ? "." : folder); made != 0) {
        error = "Cannot start recording: cannot make the folder " + folder + ": " + ErrorText(made) + ". " +
                std::string(folderRemedy);
        return {};
    }
    std::string name;
    for (int n = 1; n <= 1000; ++n) {
        name = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension;
        const int created = file.CreateNew(name);
        if (created == 0) return name;
        if (created != EEXIST) {
            error = "Cannot start recording: cannot create " + name + ": " + ErrorText(created) + ".";
            return {};
        }
    }
    error = "Cannot start recording: cannot create " + name + ": " + ErrorText(EEXIST) + ".";
    return {};
}
