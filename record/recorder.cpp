/*
 * Records readings as rows: TakeReading queues them on the publishing thread, and the writer
 * thread swaps the queue for an empty batch, formats it and writes it. Only the two blocks' swap
 * and the end callback need lock_; the text, the running total and the header flag are used by the
 * writer's hooks alone. CreateRecordingFile makes the new file that such a recording starts from.
 */
#include "record/recorder.h"

#include <cerrno>

ReadingRecorder::ReadingRecorder(OutputFile file, std::string name, RecordFormat format,
                                 std::chrono::steady_clock::time_point start, std::string meter)
    : LineWriter(std::move(file), std::move(name),
                 Settings{"recorder", "Recording stopped: ", FlushInterval, std::chrono::seconds(1)}),
      format_(format), start_(start), meter_(std::move(meter))
{
    waiting_.reserve(QueueCapacity);
    batch_.reserve(QueueCapacity);
    // Last, because the writer thread may swap the two blocks as soon as it runs.
    Start();
}

ReadingRecorder::~ReadingRecorder() { Stop(); }

void ReadingRecorder::TakeReading(const TimedReading& reading)
{
    std::unique_lock guard(lock_);
    if (Accepting() && waiting_.size() >= QueueCapacity) {
        wake_.notify_one();
        // Wakes for a stop or a failure too, or the reading side would hang once the writer has
        // ended; hence the second Accepting check below.
        room_.wait(guard, [this] { return !Accepting() || waiting_.size() < QueueCapacity; });
    }
    if (!Accepting()) return;
    waiting_.push_back(reading);
    // Half a queue is worth writing at once: the writer keeps ahead of a fast line.
    if (waiting_.size() == QueueCapacity / 2) wake_.notify_one();
}

std::size_t ReadingRecorder::Queued() const
{
    std::lock_guard guard(lock_);
    return waiting_.size();
}

void ReadingRecorder::OnEnded(std::function<void()> ended)
{
    std::lock_guard guard(lock_);
    // Ended looks at this once, so a function set after the writing has ended is not called.
    ended_ = std::move(ended);
}

bool ReadingRecorder::Due() const { return waiting_.size() >= QueueCapacity / 2; }

void ReadingRecorder::TakeQueued()
{
    // Both blocks keep the capacity reserved at the start.
    batch_.clear();
    batch_.swap(waiting_);
}

std::string_view ReadingRecorder::Lines()
{
    text_.clear();
    // The flag is set in Written, after the write succeeded. A recording stopped before its first
    // reading still gets its header.
    if (!headerWritten_) text_.append(HeaderRow(format_));
    for (const TimedReading& reading : batch_) {
        // Added before the row is filled, so a row's charge and energy include its own step.
        total_.Add(reading);
        // A reading 1.2349 s after the start gives 1234 whole milliseconds and shows 1.234.
        RowValues values;
        // Whole milliseconds, rounded down: no row shows a time its reading had not reached.
        values.elapsedSeconds =
            static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(reading.received - start_).count()) / 1000.0;
        values.ampereHours = total_.AmpereHours();
        values.wattHours = total_.WattHours();
        if (format_ == RecordFormat::Influx) AppendInfluxRow(text_, meter_, reading, values);
        else AppendRow(text_, format_, reading, values);
    }
    return text_;
}

void ReadingRecorder::Written()
{
    headerWritten_ = true;
    // batch_ is untouched since Lines, so its size is the number of rows just written, the header
    // not counted.
    rowsWritten_.fetch_add(batch_.size(), std::memory_order_relaxed);
}

void ReadingRecorder::Ended()
{
    std::function<void()> ended;
    {
        std::lock_guard guard(lock_);
        // Copied so that it runs without lock_ and may call Queued. It runs on the writer thread,
        // so it must not call Stop, which would join that thread to itself.
        ended = ended_;
    }
    if (ended) ended();
}

// Returns the name of the file created, or an empty string with the reason in error.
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
    // The first try has no number, then come "-2" up to "-1000". Only a name already taken moves
    // on to the next; another error, such as a folder without write permission, would fail for
    // each name alike.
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
