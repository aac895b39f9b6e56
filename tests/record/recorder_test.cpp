// The recorder's file: names, whole lines, flushing, and each way writing can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/posix/fault_hook.h"
#include "record/line_file.h"
#include "record/pipeline.h"
#include "record/recorder.h"
#include "tests/support/file_override.h"
#include "tests/support/csv_rows.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const system_clock::time_point kWall = system_clock::from_time_t(1797426187);

// The rows of a CSV recording: checks that every line is whole (8 fields, LF ended) and returns
// the voltage texts in file order.
std::vector<std::string> WholeRows(const std::string& text, bool cutTailAllowed = false)
{
    std::vector<std::string> voltages;
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (!cutTailAllowed) {
            EXPECT_NE(end, std::string::npos) << "cut last line: " << text.substr(start);
        }
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            EXPECT_EQ(line, RecordingHeader);
            header = false;
            continue;
        }
        const std::vector<std::string> fields = CsvFields(line);
        EXPECT_EQ(fields.size(), 8u) << line;
        if (fields.size() >= 3) voltages.push_back(fields[2]);
    }
    return voltages;
}

// Whole rows in the file so far, while the writer may be in the middle of a write.
std::size_t RowsSoFar(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}

std::string VoltageOf(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d.%02d", i / 100 % 100, i % 100);
    return text;
}

TimedReading ReadingNumber(int i) { return StampReading(VoltageOf(i), "1.000"); }

std::unique_ptr<ReadingRecorder> StartIn(const std::string& folder, std::string& name)
{
    OutputFile file;
    std::string error;
    name = CreateRecordingFile(folder, kWall, RecordFormat::Csv, file, error);
    EXPECT_EQ(error, "");
    return std::make_unique<ReadingRecorder>(std::move(file), name, RecordFormat::Csv, steady_clock::now());
}

// Holds the recorder's writer back in a write, as a disk that hangs does, through the system-call
// seam's fault hook: the first `passing` writes go through, the next waits until released, and
// then it and every later one gets `error` (0: they go through).
class WriteGate {
public:
    explicit WriteGate(int passing) : passing_(passing)
    {
        Current = this;
        posix::SetHook(&Hook);
    }
    ~WriteGate()
    {
        Release(0);
        posix::SetHook(nullptr);
        Current = nullptr;
    }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    bool Holding() const
    {
        std::lock_guard guard(lock_);
        return holding_;
    }
    void Release(int error)
    {
        {
            std::lock_guard guard(lock_);
            released_ = true;
            error_ = error;
        }
        open_.notify_all();
    }

private:
    static int Hook(posix::Call call, int, unsigned long)
    {
        return call == posix::Call::Write && Current ? Current->Pass() : 0;
    }
    int Pass()
    {
        std::unique_lock guard(lock_);
        if (passing_ > 0) {
            --passing_;
            return 0;
        }
        holding_ = true;
        open_.wait(guard, [this] { return released_; });
        return error_;
    }

    static inline WriteGate* Current = nullptr;
    mutable std::mutex lock_;
    std::condition_variable open_;
    int passing_;
    bool holding_ = false;
    bool released_ = false;
    int error_ = 0;
};

TEST(Recorder, NewNamesNeverReplaceAFileAndTheFolderIsMadeOnDemand)
{
    RunFolder run(false);
    const std::string stamp = FileStamp(kWall);
    run.WriteFile("deep", "");  // a file where a folder is wanted
    fs::create_directories("taken");
    run.WriteFile("taken/kestrov-" + stamp + ".csv", "keep me");

    struct Case {
        const char* folder;
        const char* expected;  // name after the folder, "" when it fails
        const char* error;
    };
    const Case cases[] = {
        {"recordings", "-", ""},
        {"recordings", "-2", ""},
        {"recordings", "-3", ""},
        {"a/b/c", "-", ""},
        {"taken", "-2", ""},
        {"deep/er", "", "Cannot start recording: cannot make the folder deep/er: Not a directory. "
                        "Choose another recordings folder in Kestrov.ini or make this one writable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        OutputFile file;
        std::string error;
        const std::string name = CreateRecordingFile(c.folder, kWall, RecordFormat::Csv, file, error);
        EXPECT_EQ(error, c.error);
        if (*c.error) {
            EXPECT_EQ(name, "");
            continue;
        }
        const std::string suffix = std::string(c.expected) == "-" ? "" : c.expected;
        EXPECT_EQ(name, std::string(c.folder) + "/kestrov-" + stamp + suffix + ".csv");
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(fs::is_regular_file(name));
    }
    EXPECT_EQ(run.ReadFile("taken/kestrov-" + stamp + ".csv"), "keep me");

    OutputFile jsonl;
    std::string error;
    EXPECT_EQ(CreateRecordingFile("recordings", kWall, RecordFormat::JsonLines, jsonl, error),
              "recordings/kestrov-" + stamp + ".jsonl");
}

TEST(Recorder, AReadOnlyFolderIsNamedWithItsCause)
{
    RunFolder run(false);
    fs::create_directories("locked");
    ::chmod("locked", 0555);
    WithoutFileOverride asAUser;
    OutputFile file;
    std::string error;
    EXPECT_EQ(CreateRecordingFile("locked", kWall, RecordFormat::Csv, file, error), "");
    EXPECT_EQ(error, "Cannot start recording: cannot create locked/kestrov-" + FileStamp(kWall) +
                         ".csv: Permission denied.");
    EXPECT_FALSE(file.IsOpen());
}

// The writer threads carry the names of what they write, for a look at a running program.
TEST(Recorder, TheWriterThreadsAreNamedForTheirFiles)
{
    RunFolder run(false);
    std::string name;
    auto recorder = StartIn("recordings", name);
    OutputFile events;
    ASSERT_EQ(events.CreateNew("events.csv"), 0);
    LineFile lines(std::move(events), "events.csv");
    const auto names = [] {
        std::multiset<std::string> found;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            found.insert(comm);
        }
        return found;
    };
    EXPECT_TRUE(WaitUntil([&] {
        const auto found = names();
        return found.count("recorder") == 1 && found.count("line-file") == 1;
    })) << "the threads are not named \"recorder\" and \"line-file\"";
    recorder->Stop();
    lines.Stop();
}

TEST(Recorder, RowsReachTheFileWithinAFlushWhileRecordingAndAllOfThemAtStop)
{
    RunFolder run(false);
    std::string name;
    auto recorder = StartIn("recordings", name);
    for (int i = 0; i < 100; ++i) recorder->TakeReading(ReadingNumber(i));
    // Without a stop: a reader (or a kill) sees them within a flush interval or two.
    EXPECT_TRUE(WaitUntil([&] { return RowsSoFar(name) == 100; }, seconds(5)));
    EXPECT_TRUE(recorder->Running());
    for (int i = 100; i < 5000; ++i) recorder->TakeReading(ReadingNumber(i));
    recorder->Stop();
    EXPECT_FALSE(recorder->Running());
    recorder->TakeReading(ReadingNumber(9999));  // after the stop: nothing
    const auto voltages = WholeRows(ReadWholeFile(name));
    ASSERT_EQ(voltages.size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(voltages[i], VoltageOf(i)) << i;
    EXPECT_EQ(recorder->RowsWritten(), 5000u);
    EXPECT_EQ(recorder->TakeFailure(), std::nullopt);
}

// elapsed_s is whole milliseconds since the start, rounded down, so no row shows a time its
// reading had not reached: a reading received before the end of a --duration never prints as the
// end itself (to the nearest millisecond, 1.4996 s would).
TEST(Recorder, ElapsedSecondsAreWholeMillisecondsRoundedDown)
{
    const struct {
        nanoseconds after;
        const char* shown;
    } cases[] = {
        {nanoseconds(0), "0.000"},
        {nanoseconds(999'999), "0.000"},
        {milliseconds(1), "0.001"},
        {nanoseconds(1'499'600'000), "1.499"},
        {nanoseconds(1'499'999'999), "1.499"},
        {milliseconds(1500), "1.500"},
        {nanoseconds(3'600'009'999'999), "3600.009"},
    };
    RunFolder run(false);
    OutputFile file;
    std::string error;
    const std::string name = CreateRecordingFile("recordings", kWall, RecordFormat::Csv, file, error);
    ASSERT_EQ(error, "");
    const steady_clock::time_point start = steady_clock::now();
    ReadingRecorder recorder(std::move(file), name, RecordFormat::Csv, start);
    for (const auto& c : cases) recorder.TakeReading(TimedReading{"12.34", "1.234", start + c.after, kWall});
    recorder.Stop();
    const std::string text = ReadWholeFile(name);
    std::vector<std::string> shown;
    for (std::size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1)
        shown.push_back(CsvFields(text.substr(at, text.find('\n', at) - at))[1]);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << cases[i].after.count() << " ns";
}

TEST(Recorder, AFullQueueMakesTheReadingSideWaitForTheWriterAndNoRowIsLost)
{
    constexpr int Capacity = static_cast<int>(ReadingRecorder::QueueCapacity);
    constexpr int Total = 3 * Capacity;
    RunFolder run(false);
    std::string name;
    WriteGate gate(0);
    auto recorder = StartIn("recordings", name);
    std::atomic<int> taken{0};
    std::thread reader([&] {
        for (int i = 0; i < Total; ++i) {
            recorder->TakeReading(ReadingNumber(i));
            ++taken;
        }
    });
    // The writer hangs in its first write with a batch in hand; the queue fills behind it and the
    // reading side waits rather than drop a reading or grow the queue.
    EXPECT_TRUE(WaitUntil([&] { return gate.Holding() && recorder->Queued() == ReadingRecorder::QueueCapacity; }));
    EXPECT_LE(taken.load(), 2 * Capacity);
    EXPECT_EQ(recorder->Queued(), ReadingRecorder::QueueCapacity);
    gate.Release(0);
    reader.join();
    recorder->Stop();

    EXPECT_EQ(recorder->TakeFailure(), std::nullopt);
    EXPECT_EQ(recorder->RowsWritten(), std::uint64_t{Total});
    const auto voltages = WholeRows(ReadWholeFile(name));
    ASSERT_EQ(voltages.size(), std::size_t{Total});
    for (int i = 0; i < Total; ++i) ASSERT_EQ(voltages[i], VoltageOf(i)) << i;
}

TEST(Recorder, AnEndedRecordingNeverKeepsTheReadingSideWaiting)
{
    // The reading side waits on a full queue behind a hung disk; then the recording ends, by a
    // failed write or by the owner's stop (which comes before the unsubscription). The reading
    // side goes on at once, even while the writer still hangs, and the file keeps whole lines.
    struct Case {
        const char* what;
        bool stop;  // else the held write fails
    };
    for (const Case& c : {Case{"a failed write", false}, Case{"a stop", true}}) {
        SCOPED_TRACE(c.what);
        RunFolder run(false);
        std::string name;
        WriteGate gate(3);  // a few pages reach the file first
        auto recorder = StartIn("recordings", name);
        ReadingPipeline pipeline;
        pipeline.Subscribe(*recorder);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            for (int i = 0; i < 4 * static_cast<int>(ReadingRecorder::QueueCapacity); ++i)
                pipeline.Publish(ReadingNumber(i));
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return gate.Holding() && recorder->Queued() == ReadingRecorder::QueueCapacity; }));
        EXPECT_FALSE(done.load());
        std::thread owner;
        if (c.stop) {
            owner = std::thread([&] {
                recorder->Stop();
                pipeline.Unsubscribe(*recorder);
            });
        } else {
            gate.Release(ENOSPC);
        }
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        gate.Release(0);
        reader.join();
        if (owner.joinable()) owner.join();
        recorder->Stop();

        EXPECT_EQ(recorder->TakeFailure(), c.stop ? std::nullopt
                                                  : std::optional<std::string>("Recording stopped: cannot write " +
                                                                               name + ": No space left on device"));
        const auto voltages = WholeRows(ReadWholeFile(name));
        EXPECT_GT(voltages.size(), 50u);
        // A failed batch's whole lines stay in the file but are not counted as written.
        if (c.stop) {
            EXPECT_EQ(voltages.size(), recorder->RowsWritten());
        }
        for (std::size_t i = 0; i < voltages.size(); ++i) ASSERT_EQ(voltages[i], VoltageOf(static_cast<int>(i)));
    }
}

TEST(Recorder, AFullDiskStopsTheRecordingWithOneReport)
{
    // /dev/full refuses every write with ENOSPC, as a full disk does; it stands in for the standard
    // output here, which kestrov-log writes to.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(full, STDOUT_FILENO);
    ::close(full);
    OutputFile output;
    output.UseStandardOutput();
    ReadingRecorder recorder(std::move(output), "standard output", RecordFormat::Csv, steady_clock::now());
    for (int i = 0; i < 50; ++i) recorder.TakeReading(ReadingNumber(i));
    const bool stopped = WaitUntil([&] { return !recorder.Running(); }, seconds(5));
    for (int i = 50; i < 100; ++i) recorder.TakeReading(ReadingNumber(i));
    recorder.Stop();
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);

    EXPECT_TRUE(stopped);
    EXPECT_EQ(recorder.TakeFailure(), "Recording stopped: cannot write standard output: No space left on device");
    EXPECT_EQ(recorder.TakeFailure(), std::nullopt);
    EXPECT_EQ(recorder.RowsWritten(), 0u);
}

TEST(Recorder, AWriteCutShortByTheFileSizeLimitLeavesOnlyWholeLines)
{
    // A real short write: the kernel takes what fits under the limit, then refuses the rest.
    RunFolder run(false);
    std::string name;
    auto recorder = StartIn("recordings", name);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int i = 0; i < 1000; ++i) recorder->TakeReading(ReadingNumber(i));
    recorder->Stop();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(recorder->TakeFailure(), "Recording stopped: cannot write " + name + ": File too large");
    const std::string text = ReadWholeFile(name);
    EXPECT_LE(text.size(), 10000u);
    const auto voltages = WholeRows(text);
    EXPECT_GT(voltages.size(), 50u);
    for (std::size_t i = 0; i < voltages.size(); ++i) ASSERT_EQ(voltages[i], VoltageOf(static_cast<int>(i)));
}

// The fault hook fails the recording file's next call of one kind, as a full disk or a failing
// disk would, while the recording runs.
std::atomic<posix::Call> failingCall{posix::Call::Write};
std::atomic<int> failingError{0};

int FailOnce(posix::Call call, int, unsigned long)
{
    if (call != failingCall.load()) return 0;
    return failingError.exchange(0);
}

TEST(Recorder, AFailedWriteOrSyncStopsTheRecordingWithOneReportAndWholeLines)
{
    struct Case {
        const char* name;
        posix::Call call;
        int error;
        const char* cause;
    };
    const Case cases[] = {
        {"write refused", posix::Call::Write, ENOSPC, "No space left on device"},
        {"write failed", posix::Call::Write, EIO, "Input/output error"},
        {"data not synced at the end", posix::Call::Fdatasync, EIO, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run(false);
        std::string name;
        auto recorder = StartIn("recordings", name);
        for (int i = 0; i < 100; ++i) recorder->TakeReading(ReadingNumber(i));
        ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(name) == 100; }, seconds(5)));

        failingCall = c.call;
        failingError = c.error;
        posix::SetHook(&FailOnce);
        for (int i = 100; i < 200; ++i) recorder->TakeReading(ReadingNumber(i));
        if (c.call == posix::Call::Write) {
            EXPECT_TRUE(WaitUntil([&] { return !recorder->Running(); }, seconds(5)));
            for (int i = 200; i < 300; ++i) recorder->TakeReading(ReadingNumber(i));  // no longer taken
        }
        recorder->Stop();
        posix::SetHook(nullptr);

        EXPECT_EQ(failingError.load(), 0) << "the call was never made";
        EXPECT_FALSE(recorder->Running());
        EXPECT_EQ(recorder->TakeFailure(), "Recording stopped: cannot write " + name + ": " + c.cause);
        EXPECT_EQ(recorder->TakeFailure(), std::nullopt);
        const auto voltages = WholeRows(ReadWholeFile(name));
        // A refused write leaves what came before it; a failed sync comes after every row.
        const std::size_t expected = c.call == posix::Call::Write ? 100 : 200;
        EXPECT_EQ(voltages.size(), expected);
        EXPECT_EQ(recorder->RowsWritten(), expected);
        for (std::size_t i = 0; i < voltages.size(); ++i) ASSERT_EQ(voltages[i], VoltageOf(static_cast<int>(i)));
    }
}

TEST(Recorder, ARemovedFolderStopsTheRecordingWithOneReport)
{
    RunFolder run(false);
    std::string name;
    auto recorder = StartIn("recordings", name);
    recorder->TakeReading(ReadingNumber(1));
    EXPECT_TRUE(WaitUntil([&] { return RowsSoFar(name) == 1; }, seconds(5)));
    fs::remove_all("recordings");
    // Readings keep coming: the recorder notices within a second or two, and says so once.
    EXPECT_TRUE(WaitUntil([&] {
        recorder->TakeReading(ReadingNumber(2));
        return !recorder->Running();
    }, seconds(10)));
    EXPECT_EQ(recorder->TakeFailure(), "Recording stopped: cannot write " + name +
                                           ": No such file or directory (the file or its folder was removed)");
    EXPECT_EQ(recorder->TakeFailure(), std::nullopt);
    recorder->Stop();
}

TEST(Recorder, KilledWhileRecordingLeavesWholeLinesButAtMostACutLastOne)
{
    // The kill comes the moment the file is seen growing, that is mostly in the middle of a write.
    for (int kill = 0; kill < 5; ++kill) {
    SCOPED_TRACE(kill);
    RunFolder run(false);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child records as fast as it can until it is killed.
        OutputFile file;
        if (file.CreateNew("killed.csv") != 0) ::_exit(3);
        ReadingRecorder recorder(std::move(file), "killed.csv", RecordFormat::Csv, steady_clock::now());
        for (int i = 0;; ++i) {
            recorder.TakeReading(ReadingNumber(i % 10000));
            if (i % 64 == 0) ::usleep(1000);  // about the pace of a fast meter, not a flood
        }
    }
    // Several flushes land before the kill.
    const bool grew = WaitUntil([] {
        std::error_code error;
        return fs::file_size("killed.csv", error) > 300000 && !error;
    }, seconds(30));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(grew);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The kernel may stop a write that the kill interrupts, inside a page: a last line without
    // its line end can remain (a reader drops it); every line before it is whole and in order.
    const auto voltages = WholeRows(ReadWholeFile("killed.csv"), true);
    ASSERT_GT(voltages.size(), 1000u);
    for (std::size_t i = 0; i < voltages.size(); ++i) ASSERT_EQ(voltages[i], VoltageOf(static_cast<int>(i % 10000)));
    }
}

}  // namespace
