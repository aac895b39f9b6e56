// kestrov-log: records a serial voltage/current meter's readings without a display, through the
// program's own serial object, parser and recording writer, so its files are the program's.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alarms/events_file.h"
#include "feed/metrics_endpoint.h"
#include "feed/mqtt_feed.h"
#include "platform/posix/host_name.h"
#include "platform/posix/spawn.h"
#include "platform/win32/output_file.h"
#include "platform/win32/standard_streams.h"
#include "reading/reading_state.h"
#include "record/recorder.h"
#include "serial/open_failure.h"
#include "alarms/capacity_summary.h"
#include "tools/log/error_output.h"
#include "tools/log/logger.h"
#include "tools/log/options.h"
#include "tools/log/output_clash.h"
#include "alarms/run_alarms.h"
#include "tools/log/status_line.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitWriteFailed = 1;
constexpr int ExitRefused = 2;
constexpr int ExitLost = 3;

// Standard error, written by a thread of its own: nothing said there waits for its reader, so a
// full pipe or a held terminal never holds back the loop. Made first in main, kept to the end.
ErrorOutput* errorOutput = nullptr;

void Say(const std::string& line)
{
    errorOutput->Put("kestrov-log: " + line + "\n");
}

// The status line lives on a terminal's standard error; everything else said there first clears
// it (ErrorOutput), so the two never mix.
class StatusLine {
public:
    explicit StatusLine(bool shown) : shown_(shown) {}
    bool Shown() const { return shown_; }
    void Show(const std::string& text)
    {
        if (shown_) errorOutput->Status(text);
    }
    // Leaves the last status on screen, on a line of its own.
    void End()
    {
        if (shown_) errorOutput->EndStatus();
    }

private:
    bool shown_;
};

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string RefusedOutput(const std::string& path)
{
    return path + " exists; kestrov-log never overwrites a file. Choose another --out, or move that file away.";
}

// While the port is away, the loop looks as often as the status line is drawn.
constexpr std::chrono::milliseconds RetryStep{250};

// Other threads ask the main loop to look at once (the line ended, the recording stopped
// writing) with this signal, blocked in every thread as the stop signals are: the loop sleeps
// until a signal or its next timed work, not on a fixed tick.
int LookSignal()
{
    return SIGRTMIN;
}

void LookNow()
{
    ::kill(::getpid(), LookSignal());
}

// The signals that end a run as Ctrl-C does, all that is pending written: the stop signals, and
// those whose default action would end the process and lose the rows not written yet (a stray
// kill -USR2, a timer's SIGALRM, a CPU or file size limit). SIGUSR1 is one of them for now.
constexpr struct {
    int number;
    const char* name;
} EndingSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGIO, "SIGIO"},     {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
};

std::string SignalName(int signal)
{
    for (const auto& ending : EndingSignals)
        if (ending.number == signal) return ending.name;
    return "signal " + std::to_string(signal);
}

// Waits for a stop signal or a call of LookNow, at most `limit` (none: no limit). The stop
// signal that came, or 0.
int StopSignalWithin(const sigset_t& waited, std::optional<std::chrono::milliseconds> limit)
{
    int got = 0;
    if (limit) {
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(limit->count() / 1000);
        wait.tv_nsec = static_cast<long>(limit->count() % 1000) * 1000000L;
        got = ::sigtimedwait(&waited, nullptr, &wait);
    } else {
        got = ::sigwaitinfo(&waited, nullptr);
    }
    return got > 0 && got != LookSignal() ? got : 0;
}

// Where the port leads: a device path resolved, or the link behind COMn.
std::string DevicePath(const std::string& port)
{
    if (IsPortName(port)) return FindPortTarget(port).device;
    char resolved[PATH_MAX];
    return ::realpath(port.c_str(), resolved) ? std::string(resolved) : port;
}

// Says what the live feed has to tell (a fault once, the feed back), clearing the status line.
void SayFeedNotices(MqttFeed* feed)
{
    if (!feed) return;
    while (auto notice = feed->TakeNotice()) Say(*notice);
}

// Every file the run writes, and the standard output when something goes there: none may be
// another. `recording` is the recording's file (empty before --out-dir has made it).
std::vector<NamedOutput> Outputs(const LogOptions& options, bool toStandardOutput, const std::string& recording)
{
    std::vector<NamedOutput> outputs;
    // The summary is shown on the standard output when the recording goes to a file.
    if (toStandardOutput || !options.summary.empty())
        outputs.push_back({"the standard output", "", STDOUT_FILENO, !toStandardOutput});
    if (!recording.empty() && !toStandardOutput) {
        outputs.push_back({options.outDir.empty() ? "--out " + recording : "the recording " + recording, recording});
        // The events go beside a recording file; on the standard output they are only said.
        if (!options.rules.empty())
            outputs.push_back({"the events file " + EventsFileName(recording), EventsFileName(recording)});
    }
    if (!options.summary.empty()) outputs.push_back({"--summary " + options.summary, options.summary});
    if (!options.onAlarmOutput.empty())
        outputs.push_back({"--on-alarm-output " + options.onAlarmOutput, options.onAlarmOutput, -1, true});
    return outputs;
}

int Run(const LogOptions& options, const StandardStreams& streams, const sigset_t& waited)
{
    const bool toStandardOutput = options.outDir.empty() && options.out == "-";
    // Checked before the port opens: the rows would otherwise go nowhere, or into the meter.
    if (toStandardOutput && !streams.outputWritable) {
        Say("the standard output is closed or not open for writing, so the readings cannot go there. "
            "Give --out FILE, or start kestrov-log with its output open (a file or a pipe).");
        return ExitRefused;
    }
    if (const std::string clash = SharedOutputText(Outputs(options, toStandardOutput, options.outDir.empty() ? options.out : ""));
        !clash.empty()) {
        Say(clash);
        return ExitRefused;
    }
    if (options.outDir.empty() && options.out != "-" && Exists(options.out)) {
        Say(RefusedOutput(options.out));
        return ExitRefused;
    }
    // The events go beside a recording file; on the standard output they are only said.
    const bool writesEvents = !options.rules.empty() && !toStandardOutput;
    if (writesEvents && options.outDir.empty() && Exists(EventsFileName(options.out))) {
        Say(EventsFileName(options.out) + " exists; kestrov-log never overwrites a file. Choose another --out, or "
            "move that file away.");
        return ExitRefused;
    }
    std::string programPath;
    if (!options.onAlarmExec.empty()) {
        programPath = posix::FindProgram(options.onAlarmExec);
        if (programPath.empty()) {
            Say("cannot find the program " + options.onAlarmExec + " of --on-alarm-exec: give its path, or put it "
                "in a folder of PATH, and make it executable.");
            return ExitRefused;
        }
    }
    posix::FileDescriptor programOutput;
    if (!options.onAlarmOutput.empty()) {
        if (const std::string error = OpenProgramOutputFile(options.onAlarmOutput, programOutput); !error.empty()) {
            Say(error + ". Give --on-alarm-output a regular file in a folder you may write to.");
            return ExitRefused;
        }
    }
    if (!options.summary.empty()) {
        struct stat info {};
        if (::stat(options.summary.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            Say("cannot append to " + options.summary + ": it is not a regular file. Give --summary a file.");
            return ExitRefused;
        }
    }
    // The live feed's faults that the user must mend come before anything is opened; a broker
    // away or refusing is not one of them: recording goes on and the feed keeps trying.
    const FeedMeta meta{"kestrov-log", KESTROV_VERSION, options.port, DevicePath(options.port), options.speed,
                        posix::HostName()};
    const std::string meterId = options.feed.id.empty() ? DefaultMeterId(meta.host, meta.port) : options.feed.id;
    std::optional<FeedSettings> feedSettings;
    if (options.feed.mqtt) {
        std::string error;
        feedSettings = MakeFeedSettings(options.feed, meta, std::chrono::steady_clock::now(), error);
        if (!feedSettings) {
            Say(error);
            return ExitRefused;
        }
    }
    // Declared before the logger, so that they (and the alarms) outlive its readings.
    std::unique_ptr<MetricsEndpoint> metrics;
    std::unique_ptr<MqttFeed> feed;
    if (options.feed.metrics) {
        try {
            metrics = std::make_unique<MetricsEndpoint>(*options.feed.metrics, meterId);
        } catch (const std::runtime_error& e) {
            Say(e.what());
            return ExitRefused;
        }
    }
    std::unique_ptr<RunAlarms> alarms;
    Logger logger(options);
    logger.SetMeterId(meterId);
    logger.OnNews(LookNow);
    // Both see the readings as they are recorded, so a state and its row carry the same values.
    if (feedSettings) {
        feed = std::make_unique<MqttFeed>(std::move(*feedSettings));
        logger.AddSubscriber(*feed);
    }
    if (metrics) logger.AddSubscriber(*metrics);
    // The rules see the readings as they are recorded, so a stop's totals are the rows' values.
    if (!options.rules.empty() || !options.summary.empty()) {
        alarms = std::make_unique<RunAlarms>(options.rules, std::chrono::steady_clock::now());
        logger.AddSubscriber(alarms->Subscriber());
        if (!programPath.empty()) alarms->RunProgram(programPath, std::move(programOutput));
        // Never waits: the feed queues the event for its own thread.
        if (feed) alarms->PublishTo([f = feed.get()](std::string_view event, const std::string& text) { f->PublishEvent(event, text); });
        // The recording ends with the reading that fired the stop.
        alarms->OnStop([&logger] { logger.EndRecordingNow(); });
    }
    if (const std::string failure = logger.OpenPort(); !failure.empty()) {
        Say(failure);
        return ExitRefused;
    }
    if (feed) feed->SetStart(logger.Start());  // the recording's zero of elapsed_s
    // Made once the port is open, so that a refused port leaves no empty file behind.
    OutputFile file;
    std::string name = "the standard output";
    if (!options.outDir.empty()) {
        std::string error;
        name = CreateRecordingFile(options.outDir, std::chrono::system_clock::now(), RecordingFormat(options.format),
                                   file, error, "Choose another --out-dir, or make it writable.");
        if (name.empty()) {
            Say(error);
            return ExitRefused;
        }
        if (const std::string clash = SharedOutputText(Outputs(options, toStandardOutput, name)); !clash.empty()) {
            file.Close();
            ::unlink(name.c_str());
            Say(clash);
            return ExitRefused;
        }
        Say("recording into " + name + ".");
    } else if (toStandardOutput) {
        file.UseStandardOutput();
    } else {
        name = options.out;
        if (const int error = file.CreateNew(options.out); error != 0) {
            Say(error == EEXIST ? RefusedOutput(options.out)
                                : "cannot create " + options.out + ": " + ErrorText(error) +
                                      ". Choose another --out, or make its folder writable.");
            return ExitRefused;
        }
    }
    const auto start = logger.Start();
    // The wall clock at the recording's start, for the summary.
    const auto startWall = std::chrono::system_clock::now() -
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(
                               std::chrono::steady_clock::now() - start);
    if (writesEvents) {
        const std::string eventsName = EventsFileName(name);
        OutputFile eventsFile;
        if (const int error = eventsFile.CreateNew(eventsName); error != 0) {
            // Nothing is recorded: the recording's file, made empty a moment ago, goes too.
            file.Close();
            ::unlink(name.c_str());
            Say(error == EEXIST ? RefusedOutput(eventsName)
                                : "cannot create " + eventsName + ": " + ErrorText(error) +
                                      ". Make the recording's folder writable.");
            return ExitRefused;
        }
        alarms->WriteEvents(std::move(eventsFile), eventsName, start);
    }
    // Before the held readings go on, so that it comes first.
    if (alarms) alarms->Announce(AlarmEventKind::RecordingStarted, start, startWall);
    if (feed) feed->PublishEvent("recording_started", name);
    logger.StartRecording(std::move(file), name);

    // The metrics count the malformed characters of the line (one run per process).
    std::uint64_t countedErrors = 0;
    const auto countLineErrors = [&] {
        if (!metrics) return;
        const std::uint64_t now = MalformedInputCount.load();
        if (now > countedErrors) metrics->AddLineErrors(now - countedErrors);
        countedErrors = now;
    };
    StatusLine status(!options.quiet && ::isatty(STDERR_FILENO) == 1);
    int exitStatus = ExitDone;
    std::string endReason = "interrupted";
    std::optional<AlarmEvent> stop;
    // Work on a timer: the status line, the alarms' hold times and the feed's and metrics' notes
    // four times a second; a port that went away once a second; nothing else: a plain recording
    // sleeps until a signal, the end of --duration, or news from the port or the recorder.
    const bool ticks = status.Shown() || alarms || feed || metrics;
    for (;;) {
        std::optional<std::chrono::milliseconds> step;
        if (ticks) step = std::chrono::milliseconds(250);
        if (logger.WaitingForLine()) step = std::min(step.value_or(RetryStep), RetryStep);
        if (logger.LineEnding()) step = std::chrono::milliseconds(10);
        if (options.duration) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(start + *options.duration -
                                                                           std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0)) {
                endReason = "duration";
                break;
            }
            step = std::min(step.value_or(left), left);
        }
        if (const int signal = StopSignalWithin(waited, step)) {
            Say("stopped by " + SignalName(signal) + ".");
            break;
        }
        SayFeedNotices(feed.get());
        countLineErrors();
        const auto now = std::chrono::steady_clock::now();
        if (alarms) {
            alarms->Tick(now, std::chrono::system_clock::now());
            for (const std::string& notice : alarms->TakeNotices()) Say(notice);
            if ((stop = alarms->Stop())) {
                endReason = "stopped by " + stop->ruleText;
                break;
            }
        }
        std::string note;
        const Logger::State state = logger.Poll(now, note);
        // --quiet drops the status line only: what happened to the meter is always said.
        if (!note.empty()) Say(note);
        if (state == Logger::State::Lost) {
            exitStatus = ExitLost;
            endReason = "meter lost";
            break;
        }
        if (state == Logger::State::Failed) {
            endReason = "write failed";
            break;
        }
        status.Show(StatusText(logger.Status(now)));
    }
    status.Show(StatusText(logger.Status(std::chrono::steady_clock::now())));
    status.End();
    const std::string failure = logger.Finish();
    const auto endTime = std::chrono::steady_clock::now();
    const auto endWall = std::chrono::system_clock::now();
    std::string alarmsFailure;
    if (alarms) {
        alarms->Announce(AlarmEventKind::RecordingStopped, endTime, endWall);
        for (const std::string& notice : alarms->TakeNotices()) Say(notice);
        alarmsFailure = alarms->Finish();
    }
    if (feed) {
        feed->PublishEvent("recording_stopped", failure.empty() ? name : failure);
        feed->Stop();
        SayFeedNotices(feed.get());
    }
    std::string summaryFailure;
    if (!options.summary.empty()) {
        const RunResult result = MakeRunResult(stop, alarms->Totals(), start, startWall, endTime, endWall, endReason);
        // The row first: a standard output that is slow to read holds back only the words.
        summaryFailure = AppendSummary(options.summary, result);
        // Printed where the recording does not go.
        if (toStandardOutput) {
            errorOutput->Put(SummaryText(result));
        } else {
            std::fputs(SummaryText(result).c_str(), stdout);
            std::fflush(stdout);
        }
    }
    if (!alarmsFailure.empty()) Say(alarmsFailure);
    if (!summaryFailure.empty()) Say(summaryFailure);
    if (!failure.empty()) Say(failure);
    if (!failure.empty() || !alarmsFailure.empty() || !summaryFailure.empty()) return ExitWriteFailed;
    return exitStatus;
}

int Main(int argc, char** argv, const StandardStreams& streams)
{
    const ParsedOptions parsed = ParseLogOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        Say(parsed.error);
        errorOutput->Put(LogUsageLine);
        return ExitRefused;
    }
    if (parsed.options.help) {
        std::fputs(LogUsageLine, stdout);
        std::fputs(LogHelpText, stdout);
        std::fputs("\n", stdout);
        std::fputs(FeedHelpText, stdout);
        return ExitDone;
    }
    if (parsed.options.version) {
        std::puts("kestrov-log " KESTROV_VERSION);
        return ExitDone;
    }
    // The stop signals are taken by the main loop, never by a handler in some other thread: they
    // are blocked before any thread starts, and every thread inherits that.
    sigset_t waited;
    sigemptyset(&waited);
    for (const auto& ending : EndingSignals) sigaddset(&waited, ending.number);
    sigaddset(&waited, LookSignal());
    ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    return Run(parsed.options, streams, waited);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no port or file may take the number of a closed standard stream.
    const StandardStreams streams = OpenStandardStreams();
    // A reader of the standard output or error that went away is a write failure, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Never deleted: its thread may be held to the end by a reader that does not read.
    errorOutput = new ErrorOutput(STDERR_FILENO);
    const int status = Main(argc, argv, streams);
    // What is still to say waits a moment for a slow reader, never for one that does not read.
    errorOutput->Close(std::chrono::seconds(2));
    return status;
}
