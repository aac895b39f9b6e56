// kestrov-log: records a serial voltage/current meter's readings without a display, through the
// program's own serial object, parser and recording writer, so its files are the program's.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "alarms/events_file.h"
#include "feed/metrics_endpoint.h"
#include "feed/mqtt_feed.h"
#include "platform/posix/host_name.h"
#include "platform/posix/paths.h"
#include "platform/posix/spawn.h"
#include "platform/posix/output_file.h"
#include "platform/posix/signal_wait.h"
#include "platform/posix/terminal.h"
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

// The standard streams' descriptors.
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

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
    posix::SignalProcess(LookSignal());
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
int StopSignalWithin(const posix::SignalWait& waited, std::optional<std::chrono::milliseconds> limit)
{
    const int got = waited.Next(limit);
    return got != LookSignal() ? got : 0;
}

// Where the port leads: a device path resolved, or the link behind COMn.
std::string DevicePath(const std::string& port)
{
    if (IsPortName(port)) return FindPortTarget(port).device;
    return posix::ResolvedPath(port);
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
        outputs.push_back({"the standard output", "", StandardOutput, !toStandardOutput});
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

// What the checks before the start found, for the steps after them.
struct RunPlan {
    bool toStandardOutput = false;
    bool writesEvents = false;               // the events go to NAME.events.csv beside the recording
    std::string programPath;                 // --on-alarm-exec's program, found
    posix::FileDescriptor programOutput;     // --on-alarm-output, open
    FeedMeta meta;
    std::string meterId;                     // the feed's, the metrics' and influx's name of the meter
    std::optional<FeedSettings> feedSettings;
};

std::string ExistingOutput(const LogOptions& options, bool writesEvents)
{
    if (!options.outDir.empty() || options.out == "-") return {};
    if (posix::PathExists(options.out)) return options.out;
    if (writesEvents && posix::PathExists(EventsFileName(options.out))) return EventsFileName(options.out);
    return {};
}

// Everything the user must mend, found before the port opens: the rows would otherwise go nowhere,
// or into the meter. A broker away or refusing is not one of them: recording goes on and the feed
// keeps trying. False when refused (said).
bool CheckBeforeStart(const LogOptions& options, const StandardStreams& streams, RunPlan& plan)
{
    plan.toStandardOutput = options.outDir.empty() && options.out == "-";
    if (plan.toStandardOutput && !streams.outputWritable) {
        Say("the standard output is closed or not open for writing, so the readings cannot go there. "
            "Give --out FILE, or start kestrov-log with its output open (a file or a pipe).");
        return false;
    }
    const std::string recording = options.outDir.empty() ? options.out : "";
    const auto outputs = Outputs(options, plan.toStandardOutput, recording);
    if (const std::string clash = SharedOutputText(outputs); !clash.empty()) {
        Say(clash);
        return false;
    }
    // The events go beside a recording file; on the standard output they are only said.
    plan.writesEvents = !options.rules.empty() && !plan.toStandardOutput;
    if (const std::string existing = ExistingOutput(options, plan.writesEvents); !existing.empty()) {
        Say(RefusedOutput(existing));
        return false;
    }
    if (!options.onAlarmExec.empty()) {
        plan.programPath = posix::FindProgram(options.onAlarmExec);
        if (plan.programPath.empty()) {
            Say("cannot find the program " + options.onAlarmExec + " of --on-alarm-exec: give its path, or put it "
                "in a folder of PATH, and make it executable.");
            return false;
        }
    }
    if (!options.onAlarmOutput.empty()) {
        const std::string error = OpenProgramOutputFile(options.onAlarmOutput, plan.programOutput);
        if (!error.empty()) {
            Say(error + ". Give --on-alarm-output a regular file in a folder you may write to.");
            return false;
        }
    }
    if (!options.summary.empty() && posix::KindOf(options.summary) == posix::PathKind::Other) {
        Say("cannot append to " + options.summary + ": it is not a regular file. Give --summary a file.");
        return false;
    }
    plan.meta = {"kestrov-log", KESTROV_VERSION, options.port, DevicePath(options.port), options.speed,
                 posix::HostName()};
    plan.meterId = MeterId(options.feed, plan.meta);
    if (options.feed.mqtt) {
        std::string error;
        plan.feedSettings =
            MakeFeedSettings(options.feed, plan.meta, plan.meterId, std::chrono::steady_clock::now(), error);
        if (!plan.feedSettings) {
            Say(error);
            return false;
        }
    }
    return true;
}

// The run's parts. The metrics, the feed and the alarms are declared before the logger, so that
// they outlive its readings.
struct RunParts {
    RunParts(const LogOptions& options, std::unique_ptr<MetricsEndpoint> endpoint)
        : metrics(std::move(endpoint)), logger(options)
    {
    }
    std::unique_ptr<MetricsEndpoint> metrics;
    std::unique_ptr<MqttFeed> feed;
    std::unique_ptr<RunAlarms> alarms;
    Logger logger;
};

// The Prometheus endpoint of --metrics, listening; null without --metrics, or when it cannot
// listen (`refused` set, said).
std::unique_ptr<MetricsEndpoint> StartMetrics(const LogOptions& options, const std::string& meterId, bool& refused)
{
    refused = false;
    if (!options.feed.metrics) return nullptr;
    try {
        return std::make_unique<MetricsEndpoint>(*options.feed.metrics, meterId);
    } catch (const std::runtime_error& e) {
        Say(e.what());
        refused = true;
        return nullptr;
    }
}

// Puts the feed, the metrics and the alarms on the readings as they are recorded, so that a state,
// a stop's totals and the rows carry the same values.
void Wire(const LogOptions& options, RunPlan& plan, RunParts& run)
{
    Logger& logger = run.logger;
    logger.SetMeterId(plan.meterId);
    logger.OnNews(LookNow);
    if (plan.feedSettings) {
        run.feed = std::make_unique<MqttFeed>(std::move(*plan.feedSettings));
        logger.AddSubscriber(*run.feed);
    }
    if (run.metrics) logger.AddSubscriber(*run.metrics);
    if (options.rules.empty() && options.summary.empty()) return;
    run.alarms = std::make_unique<RunAlarms>(options.rules, std::chrono::steady_clock::now());
    logger.AddSubscriber(run.alarms->Subscriber());
    if (!plan.programPath.empty()) run.alarms->RunProgram(plan.programPath, std::move(plan.programOutput));
    // Never waits: the feed queues the event for its own thread.
    if (run.feed)
        run.alarms->PublishTo(
            [f = run.feed.get()](std::string_view event, const std::string& text) { f->PublishEvent(event, text); });
    // The recording ends with the reading that fired the stop.
    run.alarms->OnStop([&logger] { logger.EndRecordingNow(); });
}

// Makes the recording's file (made once the port is open, so that a refused port leaves no empty
// file behind). Its name for messages, or empty when refused (said).
std::string CreateOutput(const LogOptions& options, const RunPlan& plan, OutputFile& file)
{
    if (plan.toStandardOutput) {
        file.UseStandardOutput();
        return "the standard output";
    }
    if (options.outDir.empty()) {
        if (const int error = file.CreateNew(options.out); error != 0) {
            Say(error == EEXIST ? RefusedOutput(options.out)
                                : "cannot create " + options.out + ": " + ErrorText(error) +
                                      ". Choose another --out, or make its folder writable.");
            return {};
        }
        return options.out;
    }
    std::string error;
    const std::string name = CreateRecordingFile(options.outDir, std::chrono::system_clock::now(),
                                                 RecordingFormat(options.format), file, error,
                                                 "Choose another --out-dir, or make it writable.");
    if (name.empty()) {
        Say(error);
        return {};
    }
    if (const std::string clash = SharedOutputText(Outputs(options, plan.toStandardOutput, name)); !clash.empty()) {
        file.Close();
        posix::RemoveFile(name);
        Say(clash);
        return {};
    }
    Say("recording into " + name + ".");
    return name;
}

// When the recording started, on both clocks (the wall clock's for the summary).
struct RunStart {
    std::chrono::steady_clock::time_point steady;
    std::chrono::system_clock::time_point wall;
};

// Opens the port, then the recording's file and its events file, and starts recording. `name` is
// the recording's name for messages. False when refused (said).
bool StartRecording(const LogOptions& options, const RunPlan& plan, RunParts& run, std::string& name, RunStart& start)
{
    if (const std::string failure = run.logger.OpenPort(); !failure.empty()) {
        Say(failure);
        return false;
    }
    if (run.feed) run.feed->SetStart(run.logger.Start());  // the recording's zero of elapsed_s
    OutputFile file;
    name = CreateOutput(options, plan, file);
    if (name.empty()) return false;
    start.steady = run.logger.Start();
    start.wall = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                        std::chrono::steady_clock::now() - start.steady);
    if (plan.writesEvents) {
        const std::string eventsName = EventsFileName(name);
        OutputFile eventsFile;
        if (const int error = eventsFile.CreateNew(eventsName); error != 0) {
            // Nothing is recorded: the recording's file, made empty a moment ago, goes too.
            file.Close();
            posix::RemoveFile(name);
            Say(error == EEXIST ? RefusedOutput(eventsName)
                                : "cannot create " + eventsName + ": " + ErrorText(error) +
                                      ". Make the recording's folder writable.");
            return false;
        }
        run.alarms->WriteEvents(std::move(eventsFile), eventsName, start.steady);
    }
    // Before the held readings go on, so that it comes first.
    if (run.alarms) run.alarms->Announce(AlarmEventKind::RecordingStarted, start.steady, start.wall);
    if (run.feed) run.feed->PublishEvent("recording_started", name);
    run.logger.StartRecording(std::move(file), name);
    return true;
}

// Hands the metrics the malformed characters of the line counted since the last call (one run
// per process).
class LineErrorCount {
public:
    void AddTo(MetricsEndpoint* metrics)
    {
        if (!metrics) return;
        const std::uint64_t now = MalformedInputCount.load();
        if (now > counted_) metrics->AddLineErrors(now - counted_);
        counted_ = now;
    }

private:
    std::uint64_t counted_ = 0;
};

// How the run ended.
struct RunEnd {
    int exitStatus = ExitDone;
    std::string reason = "interrupted";
    std::optional<AlarmEvent> stop;  // the stop rule's event, when one ended it
};

// How long the loop may sleep before its next timed work, or none. `ended` when --duration is over.
std::optional<std::chrono::milliseconds> NextStep(const LogOptions& options, const RunParts& run, bool ticks,
                                                  std::chrono::steady_clock::time_point start, bool& ended)
{
    std::optional<std::chrono::milliseconds> step;
    if (ticks) step = std::chrono::milliseconds(250);
    if (run.logger.WaitingForLine()) step = std::min(step.value_or(RetryStep), RetryStep);
    if (run.logger.LineEnding()) step = std::chrono::milliseconds(10);
    ended = false;
    if (options.duration) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(start + *options.duration - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) ended = true;
        else step = std::min(step.value_or(left), left);
    }
    return step;
}

// The main loop, until a signal, the end of --duration, a stop rule, the meter lost for good or
// a recording that cannot be written. Work on a timer: the status line, the alarms' hold times and
// the feed's and metrics' notes four times a second; a port that went away once a second; nothing
// else: a plain recording sleeps until a signal, the end of --duration, or news from the port or
// the recorder.
RunEnd RecordUntilEnd(const LogOptions& options, RunParts& run, const posix::SignalWait& waited,
                      std::chrono::steady_clock::time_point start)
{
    StatusLine status(!options.quiet && posix::IsTerminal(StandardError));
    LineErrorCount lineErrors;
    const bool ticks = status.Shown() || run.alarms || run.feed || run.metrics;
    RunEnd end;
    for (;;) {
        bool durationOver = false;
        const auto step = NextStep(options, run, ticks, start, durationOver);
        if (durationOver) {
            end.reason = "duration";
            break;
        }
        if (const int signal = StopSignalWithin(waited, step)) {
            Say("stopped by " + SignalName(signal) + ".");
            break;
        }
        SayFeedNotices(run.feed.get());
        lineErrors.AddTo(run.metrics.get());
        const auto now = std::chrono::steady_clock::now();
        if (run.alarms) {
            run.alarms->Tick(now, std::chrono::system_clock::now());
            for (const std::string& notice : run.alarms->TakeNotices()) Say(notice);
            if ((end.stop = run.alarms->Stop())) {
                end.reason = "stopped by " + end.stop->ruleText;
                break;
            }
        }
        std::string note;
        const Logger::State state = run.logger.Poll(now, note);
        // --quiet drops the status line only: what happened to the meter is always said.
        if (!note.empty()) Say(note);
        if (state == Logger::State::Lost) {
            end.exitStatus = ExitLost;
            end.reason = "meter lost";
            break;
        }
        if (state == Logger::State::Failed) {
            end.reason = "write failed";
            break;
        }
        status.Show(StatusText(run.logger.Status(now)));
    }
    status.Show(StatusText(run.logger.Status(std::chrono::steady_clock::now())));
    status.End();
    return end;
}

// Writes what is pending, closes the files, says the last events and appends the summary. The
// exit status: the loop's, or ExitWriteFailed when something could not be written.
int FinishRun(const LogOptions& options, const RunPlan& plan, RunParts& run, const RunEnd& end,
              const RunStart& start, const std::string& name)
{
    const std::string failure = run.logger.Finish();
    const auto endTime = std::chrono::steady_clock::now();
    const auto endWall = std::chrono::system_clock::now();
    std::string alarmsFailure;
    if (run.alarms) {
        run.alarms->Announce(AlarmEventKind::RecordingStopped, endTime, endWall);
        for (const std::string& notice : run.alarms->TakeNotices()) Say(notice);
        alarmsFailure = run.alarms->Finish();
    }
    if (run.feed) {
        run.feed->PublishEvent("recording_stopped", failure.empty() ? name : failure);
        run.feed->Stop();
        SayFeedNotices(run.feed.get());
    }
    std::string summaryFailure;
    if (!options.summary.empty()) {
        const RunResult result =
            MakeRunResult(end.stop, run.alarms->Totals(), start.steady, start.wall, endTime, endWall, end.reason);
        // The row first: a standard output that is slow to read holds back only the words.
        summaryFailure = AppendSummary(options.summary, result);
        // Printed where the recording does not go.
        if (plan.toStandardOutput) {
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
    return end.exitStatus;
}

int Run(const LogOptions& options, const StandardStreams& streams, const posix::SignalWait& waited)
{
    RunPlan plan;
    if (!CheckBeforeStart(options, streams, plan)) return ExitRefused;
    bool refused = false;
    auto metrics = StartMetrics(options, plan.meterId, refused);
    if (refused) return ExitRefused;
    RunParts run(options, std::move(metrics));
    Wire(options, plan, run);
    std::string name;
    RunStart start;
    if (!StartRecording(options, plan, run, name, start)) return ExitRefused;
    const RunEnd end = RecordUntilEnd(options, run, waited, start.steady);
    return FinishRun(options, plan, run, end, start, name);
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
        std::fputs(LogHelp().c_str(), stdout);
        return ExitDone;
    }
    if (parsed.options.version) {
        std::puts("kestrov-log " KESTROV_VERSION);
        return ExitDone;
    }
    // The stop signals are taken by the main loop, never by a handler in some other thread: they
    // are blocked before any thread starts, and every thread inherits that.
    std::vector<int> signals;
    for (const auto& ending : EndingSignals) signals.push_back(ending.number);
    signals.push_back(LookSignal());
    const posix::SignalWait waited(std::move(signals));
    return Run(parsed.options, streams, waited);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no port or file may take the number of a closed standard stream.
    const StandardStreams streams = OpenStandardStreams();
    // A reader of the standard output or error that went away is a write failure, not a silent death.
    posix::IgnoreSignal(SIGPIPE);
    // Never deleted: its thread may be held to the end by a reader that does not read.
    errorOutput = new ErrorOutput(StandardError);
    const int status = Main(argc, argv, streams);
    // What is still to say waits a moment for a slow reader, never for one that does not read.
    errorOutput->Close(std::chrono::seconds(2));
    return status;
}
