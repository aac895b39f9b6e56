#include "tools/log/logger.h"

#include <atomic>
#include <utility>

#include "platform/win32/comm.h"
#include "platform/win32/dos_devices.h"
#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "serial/open_failure.h"
#include "serial/serial_handler.h"

namespace {

// While the meter is away, its port is tried again this often.
constexpr std::chrono::seconds RetryInterval{1};

// A device path is opened under a port name of the serial layer's own, which stands for it in
// this process only: the serial object takes names of up to nine characters.
constexpr const char* DeviceAlias = "COM1";

// The event thread has a plain handler: the logger's news hook is kept here, and whether the
// thread has said its last (it ends a moment after).
std::atomic<void (*)()> newsHook{nullptr};
std::atomic<bool> eventThreadEnding{false};

void LogEventHandler(Tserial_event* object, int event)
{
    SerialEventHandler(object, event);
    if (event != thread_stopped) return;
    eventThreadEnding.store(true);
    if (void (*look)() = newsHook.load()) look();
}

}  // namespace

RecordFormat RecordingFormat(LogFormat format)
{
    switch (format) {
    case LogFormat::Csv: return RecordFormat::Csv;
    case LogFormat::JsonLines: return RecordFormat::JsonLines;
    case LogFormat::Influx: break;
    }
    return RecordFormat::Influx;
}

Logger::Logger(const LogOptions& options)
    : options_(options),
      latest_([this](const TimedReading& reading) {
          std::lock_guard guard(latestLock_);
          latestVoltage_ = reading.voltage;
          latestCurrent_ = reading.current;
          latestWatts_ = reading.watts;
      })
{
    // The parser stores the decimal mark as the locale writes numbers, as in the program.
    DecimalSeparatorText = MakeDecimalSeparatorText();
    VoltageMask = MakeVoltageMask();
    CurrentMask = MakeCurrentMask();
    openName_ = IsPortName(options_.port) ? options_.port : DeviceAlias;
    if (!IsPortName(options_.port)) DefineDosDeviceA(0, DeviceAlias, options_.port.c_str());
    port_.set_handler(LogEventHandler);
    line_.SetEnabled(options_.reconnect);

    // The reading road (see logger.h). The recorder joins run_ once its file exists.
    readings_.Subscribe(gate_);
    run_.Subscribe(statistics_);
    run_.Subscribe(latest_);
    // From the first byte on: what the port holds when it opens is read at once, before the
    // output file exists.
    readings_.Attach();
}

Logger::~Logger()
{
    Finish();
    if (!IsPortName(options_.port)) DefineDosDeviceA(DDD_REMOVE_DEFINITION, DeviceAlias, nullptr);
}

std::string Logger::OpenPort()
{
    // No row pairs a current with a voltage from before the port was opened.
    ResetReadings("", "");
    const auto now = std::chrono::steady_clock::now();
    const int status = port_.open_port(openName_.c_str(), options_.speed, 0, 8, false);
    if (status == open_ok) {
        line_.Connected(openName_, options_.speed);
        opened_ = true;
        start_ = now;
        if (options_.duration) gate_.EndAt(now + *options_.duration);
        return {};
    }
    const DWORD error = port_.open_error();
    if (!IsPortName(options_.port) && status == port_not_opened &&
        error == ERROR_FILE_NOT_FOUND) {
        return "Cannot open " + options_.port +
               ": no such device. Plug in the meter or check the path (kestrov-ports lists the serial devices).";
    }
    if (!IsPortName(options_.port) && status == port_not_opened && error == ERROR_NOT_SUPPORTED)
        return "Cannot open " + options_.port + ": " + options_.port + " is not a serial port. Give the meter's device.";
    return OpenFailureText(options_.port, options_.speed, status, error, FindPortTarget(openName_),
                           ChoiceMadeIn::CommandLine);
}

void Logger::StartRecording(OutputFile file, const std::string& name)
{
    if (!opened_) start_ = std::chrono::steady_clock::now();
    statistics_.Reset(start_);
    recorder_ = std::make_unique<ReadingRecorder>(std::move(file), name, RecordingFormat(options_.format), start_,
                                                  meterTag_);
    if (void (*look)() = newsHook.load()) recorder_->OnEnded(look);
    run_.Subscribe(*recorder_);
    // What came while the file was being made goes first.
    gate_.Open();
}

Logger::State Logger::Poll(std::chrono::steady_clock::time_point now, std::string& note)
{
    note.clear();
    if (recorder_ && !recorder_->Running()) return State::Failed;
    using Line = Reconnect::State;
    const Line before = line_.Current();
    // A lost line is noticed at once; the port is tried again once a second.
    if (before == Line::Waiting && now - lastTry_ < RetryInterval) return State::Waiting;
    const Line after = line_.Poll();
    if (before == Line::Connected && after != Line::Connected) {
        eventThreadEnding.store(false);
        // The lost line may have stopped inside a reading: the device that comes back starts anew.
        // Nothing is integrated across the gap, however short.
        ResetReadings("", "");
        readings_.LineLost();
        lastTry_ = now;
        if (after == Line::Lost) {
            note = options_.port + " was lost: the meter was unplugged, switched off or hung up. Start kestrov-log "
                   "again when it is back, or leave out --no-reconnect to wait for it.";
            return State::Lost;
        }
        note = options_.port + " went away; waiting for it to come back (trying once a second).";
        return State::Waiting;
    }
    if (before == Line::Waiting) {
        lastTry_ = now;
        if (after == Line::Connected) {
            readings_.LineBack();
            note = options_.port + " is back; recording goes on.";
        }
    }
    return after == Line::Waiting ? State::Waiting : State::Running;
}

bool Logger::LineEnding() const
{
    return eventThreadEnding.load() && line_.Current() == Reconnect::State::Connected;
}

void Logger::OnNews(void (*look)())
{
    newsHook.store(look);
}

LogStatus Logger::Status(std::chrono::steady_clock::time_point now) const
{
    const StatisticsSnapshot snapshot = statistics_.Snapshot(now);
    LogStatus status;
    status.elapsed = snapshot.running;
    status.readings = snapshot.readings;
    status.ampereHours = snapshot.ampereHours;
    status.wattHours = snapshot.wattHours;
    {
        std::lock_guard guard(latestLock_);
        status.voltage = latestVoltage_;
        status.current = latestCurrent_;
        status.watts = latestWatts_;
    }
    if (line_.Current() == Reconnect::State::Waiting) status.waitingFor = options_.port;
    return status;
}

std::string Logger::Finish()
{
    line_.Disconnected();
    // Without a recording (its file could not be made) the held readings go nowhere; a reading
    // side waiting for room is let go before the port closes.
    if (!recorder_) gate_.Discard();
    // The event thread's last readings are handed over before the hook goes.
    port_.close_port();
    readings_.Detach();
    if (!recorder_) return {};
    // Stopped first: a reading side waiting on its full queue is let go.
    recorder_->Stop();
    run_.Unsubscribe(*recorder_);
    const std::string failure = recorder_->TakeFailure().value_or("");
    recorder_.reset();
    return failure;
}
