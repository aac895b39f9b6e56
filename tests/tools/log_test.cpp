// kestrov-log: the command line, what it writes, how it ends, and how it waits for a meter that
// went away. The logger runs as its own process against pseudo-terminals: the simulator, or a
// line the test writes itself where the timing of the bytes matters.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/csv_rows.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"
#include "tools/log/options.h"
#include "tools/log/status_line.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of a CSV recording is whole: the header, then rows of eight fields whose time has
// the recording's shape, the file ending with a line end.
::testing::AssertionResult WholeCsv(const std::string& text)
{
    if (text.empty() || text.back() != '\n') return ::testing::AssertionFailure() << "no line end at the end";
    const std::vector<std::string> lines = Lines(text);
    if (lines[0] != RecordingHeader) return ::testing::AssertionFailure() << "header: " << lines[0];
    static const std::regex row(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,\d+\.\d{3},-?\d+\.\d+,-?\d+\.\d+,[-+.e\d]+,[-+.e\d]*,[-+.e\d]+,[-+.e\d]+)");
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!std::regex_match(lines[i], row)) return ::testing::AssertionFailure() << "line " << i << ": " << lines[i];
    return ::testing::AssertionSuccess();
}

std::size_t RowCount(const std::string& path)
{
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    return lines.empty() ? 0 : lines.size() - 1;
}

// True when the process holds a descriptor open on `device`.
bool HoldsOpen(pid_t process, const std::string& device)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == device) return true;
    return false;
}

class Log : public ::testing::Test {
protected:
    RunFolder folder{false};

    std::string PathOf(const std::string& name) const { return folder.Path() + "/" + name; }

    std::unique_ptr<ToolProcess> Start(std::vector<std::string> arguments, ToolLaunch launch = {})
    {
        launch.arguments = std::move(arguments);
        if (launch.stderrFile.empty()) launch.stderrFile = PathOf("stderr.txt");
        if (launch.stdoutFile.empty()) launch.stdoutFile = PathOf("stdout.txt");
        return std::make_unique<ToolProcess>("kestrov-log", launch);
    }

    // The simulator streaming on ports/<name> in the run folder.
    std::unique_ptr<SimProcess> Sim(std::vector<std::string> arguments, const std::string& name = "COM1")
    {
        arguments.insert(arguments.end(), {"--dir", PathOf("ports"), "--name", name});
        auto sim = std::make_unique<SimProcess>(arguments);
        EXPECT_TRUE(WaitUntil([&] { return fs::is_symlink(fs::symlink_status(PathOf("ports/" + name))); }));
        return sim;
    }
};

TEST(LogOptions, AcceptedCommandLines)
{
    const auto parsed = ParseLogOptions({"--port", "com2", "--speed=115200", "--out", "run.csv", "--duration", "90m",
                                         "--format", "jsonl", "--no-reconnect", "--quiet"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, "com2");
    EXPECT_EQ(parsed.options.speed, 115200);
    EXPECT_EQ(parsed.options.out, "run.csv");
    EXPECT_EQ(parsed.options.duration, std::chrono::minutes(90));
    EXPECT_EQ(parsed.options.format, LogFormat::JsonLines);
    EXPECT_FALSE(parsed.options.reconnect);
    EXPECT_TRUE(parsed.options.quiet);

    const auto defaults = ParseLogOptions({"--port", "/dev/serial/by-id/usb-FTDI_A10K-if00-port0"});
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.options.speed, 19200);
    EXPECT_EQ(defaults.options.out, "-");
    EXPECT_FALSE(defaults.options.duration);
    EXPECT_EQ(defaults.options.format, LogFormat::Csv);
    EXPECT_TRUE(defaults.options.reconnect);

    const auto folder = ParseLogOptions({"--port", "usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "--out-dir", "runs"});
    ASSERT_EQ(folder.error, "");
    EXPECT_EQ(folder.options.port, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0")
        << "a by-id name alone is its path";
    EXPECT_EQ(folder.options.outDir, "runs");

    EXPECT_EQ(ParseLogOptions({"--help"}).error, "") << "--help needs no port";
    EXPECT_EQ(ParseLogOptions({"--version"}).error, "");

    const auto alarms = ParseLogOptions({"--port", "COM1", "--alarm", "current>2.5 hysteresis 0.1", "--stop-when",
                                         "voltage<10.5 for 5s", "--alarm=nodata for 10s: stop", "--summary", "cells.csv",
                                         "--on-alarm-exec", "notify.sh"});
    ASSERT_EQ(alarms.error, "");
    ASSERT_EQ(alarms.options.rules.size(), 3u);
    EXPECT_EQ(alarms.options.rules[0].Text(), "current>2.5 hysteresis 0.1: event");
    EXPECT_EQ(alarms.options.rules[1].Text(), "voltage<10.5 for 5s: stop") << "--stop-when is a rule that stops";
    EXPECT_TRUE(alarms.options.rules[2].stop);
    EXPECT_EQ(alarms.options.summary, "cells.csv");
    EXPECT_EQ(alarms.options.onAlarmExec, "notify.sh");

    const struct {
        const char* text;
        std::chrono::milliseconds length;
    } durations[] = {{"45", 45s}, {"45s", 45s}, {"90m", 90min}, {"1.5h", 90min}, {"0.25s", 250ms}, {"2h", 2h}};
    for (const auto& d : durations) EXPECT_EQ(ParseDuration(d.text), d.length) << d.text;
}

TEST(LogOptions, BadCommandLinesNameWhatIsWrong)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {"no port", {"--speed", "9600"}, "--port is needed"},
        {"nothing at all", {}, "--port is needed"},
        {"port not a name or path", {"--port", "COM5"}, "--port must be COM1, COM2, COM3, COM4 or a device path"},
        {"port without value", {"--port"}, "--port needs a value"},
        {"port a COM name out of range", {"--port", "com12"}, "--port must be COM1, COM2, COM3, COM4 or a device path"},
        {"port empty", {"--port="}, "--port must be"},
        {"port a folder name", {"--port", ".."}, "--port must be"},
        {"out and out-dir", {"--port", "COM1", "--out", "a.csv", "--out-dir", "runs"}, "--out and --out-dir cannot both"},
        {"empty out-dir", {"--port", "COM1", "--out-dir="}, "--out-dir needs a folder"},
        {"speed not in the list", {"--port", "COM1", "--speed", "12345"}, "--speed must be one of 2400 4800 7200 9600 14400 19200 38400 57600 115200"},
        {"speed not a number", {"--port", "COM1", "--speed", "fast"}, "--speed must be one of"},
        {"empty out", {"--port", "COM1", "--out="}, "--out needs a file name"},
        {"duration zero", {"--port", "COM1", "--duration", "0"}, "--duration must be a time above zero"},
        {"duration negative", {"--port", "COM1", "--duration", "-5m"}, "--duration must be"},
        {"duration unknown unit", {"--port", "COM1", "--duration", "5d"}, "--duration must be"},
        {"duration two points", {"--port", "COM1", "--duration", "1.2.3s"}, "--duration must be"},
        {"duration exponent", {"--port", "COM1", "--duration", "1e3"}, "--duration must be"},
        {"duration past a century", {"--port", "COM1", "--duration", "900000h"}, "--duration must be"},
        {"duration not a number", {"--port", "COM1", "--duration", "nan"}, "--duration must be"},
        {"duration infinite", {"--port", "COM1", "--duration", "inf"}, "--duration must be"},
        {"duration beyond a double", {"--port", "COM1", "--duration", std::string(400, '9')}, "--duration must be"},
        {"alarm not a number", {"--port", "COM1", "--alarm", "current>nan"}, "--alarm 'current>nan': at character 9: expected a number"},
        {"alarm infinite", {"--port", "COM1", "--alarm", "current>inf"}, "--alarm 'current>inf': at character 9: expected a number"},
        {"format unknown", {"--port", "COM1", "--format", "xml"}, "--format must be csv, jsonl or influx, not 'xml'"},
        {"unknown option", {"--port", "COM1", "--baud", "9600"}, "unknown option '--baud'"},
        {"short option", {"-p", "COM1"}, "unexpected argument '-p'"},
        {"stray argument", {"--port", "COM1", "extra"}, "unexpected argument 'extra'"},
        {"value on a switch", {"--port", "COM1", "--quiet=yes"}, "--quiet takes no value"},
        {"alarm without a number", {"--port", "COM1", "--alarm", "voltage<"},
         "--alarm 'voltage<': at character 9: expected a number"},
        {"alarm of no quantity", {"--port", "COM1", "--alarm", "volts>2"}, "--alarm 'volts>2': at character 1: expected"},
        {"stop-when with a bad hold", {"--port", "COM1", "--stop-when", "voltage<10.5 for 5x"},
         "--stop-when 'voltage<10.5 for 5x': at character 19: expected a unit of time"},
        {"alarm without a value", {"--port", "COM1", "--alarm"}, "--alarm needs a value"},
        {"empty summary", {"--port", "COM1", "--summary="}, "--summary needs a file name"},
        {"program without a rule", {"--port", "COM1", "--on-alarm-exec", "notify.sh"},
         "--on-alarm-exec needs a rule to act on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ParseLogOptions(c.arguments).error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// --duration and --mqtt-interval read times the same way: every unit on both, and nothing that
// only looks like a number.
TEST(LogOptions, TimesReadAlikeForEveryOption)
{
    const struct {
        std::string text;
        std::optional<double> seconds;
    } times[] = {
        {"250ms", 0.25}, {"45", 45.0}, {"45s", 45.0}, {"90m", 5400.0}, {"1.5h", 5400.0}, {"0", 0.0}, {".5s", 0.5},
        {"", std::nullopt}, {"ms", std::nullopt}, {".", std::nullopt}, {"5 s", std::nullopt}, {"-1", std::nullopt},
        {"+1", std::nullopt}, {"1e3", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"5d", std::nullopt}, {"5sm", std::nullopt}, {"1..2s", std::nullopt}, {"0x10", std::nullopt},
        {"1e400", std::nullopt}, {std::string(400, '9'), std::nullopt},
    };
    for (const auto& t : times) EXPECT_EQ(ParseSeconds(t.text), t.seconds) << "'" << t.text << "'";

    EXPECT_EQ(ParseDuration("250ms"), 250ms);
    EXPECT_EQ(ParseDuration("1ms"), 1ms);
    EXPECT_EQ(ParseDuration("0ms"), std::nullopt) << "a run of no length";
    EXPECT_EQ(ParseDuration("0.4ms"), std::nullopt) << "under a millisecond once rounded";

    const auto run = ParseLogOptions({"--port", "COM1", "--duration", "250ms", "--mqtt", "mqtt://b", "--mqtt-interval",
                                      "500ms"});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.options.duration, 250ms);
    EXPECT_EQ(run.options.feed.interval, 500ms);
    EXPECT_EQ(ParseLogOptions({"--port", "COM1", "--mqtt", "mqtt://b", "--mqtt-interval", "2m"}).options.feed.interval,
              2min);
    EXPECT_EQ(ParseLogOptions({"--port", "COM1", "--mqtt", "mqtt://b", "--mqtt-interval", "25h"}).error,
              "--mqtt-interval must be seconds such as 1, 0.5 or 0 (every reading), not '25h'")
        << "a day at most";
    EXPECT_EQ(ParseLogOptions({"--port", "COM1", "--mqtt", "mqtt://b", "--mqtt-interval", "5ms"}).error,
              "--mqtt-interval must be 0 (every reading) or at least 0.01 seconds, not '5ms'");
}

// Every option of the table is read with its value after "=" or as the next word; an option the
// program does not have is called unknown, whichever way a value was given to it.
TEST(LogOptions, EveryOptionTakesItsValueEitherWay)
{
    for (const OptionRow& row : LogOptionTable()) {
        SCOPED_TRACE(row.name);
        // What the option needs beside it, then the option itself.
        std::vector<std::string> spaced, joined;
        if (row.name != "--port") {
            spaced = {"--port", "COM1"};
            joined = {"--port=COM1"};
        }
        if (row.name.rfind("--mqtt-", 0) == 0 || row.name.rfind("--ha-", 0) == 0) {
            spaced.insert(spaced.end(), {"--mqtt", "mqtts://b"});
            joined.insert(joined.end(), {"--mqtt=mqtts://b"});
        }
        if (row.name == "--on-alarm-exec" || row.name == "--on-alarm-output") {
            spaced.insert(spaced.end(), {"--alarm", "voltage>1", "--on-alarm-exec", "x"});
            joined.insert(joined.end(), {"--alarm=voltage>1", "--on-alarm-exec=x"});
        }
        if (row.name == "--mqtt-password-file") {
            spaced.insert(spaced.end(), {"--mqtt-user", "u"});
            joined.insert(joined.end(), {"--mqtt-user=u"});
        }
        if (row.name == "--mqtt-cert" || row.name == "--mqtt-key") {
            spaced.insert(spaced.end(), {"--mqtt-cert", "c.pem", "--mqtt-key", "k.pem"});
            joined.insert(joined.end(), {"--mqtt-cert=c.pem", "--mqtt-key=k.pem"});
        }
        std::string value = row.choices.empty() ? "1" : row.choices.back();
        if (row.name == "--port") value = "COM2";
        if (row.name == "--alarm" || row.name == "--stop-when") value = "voltage<1";
        if (row.name == "--mqtt") value = "mqtt://b";
        if (row.name == "--metrics") value = "9100";
        if (row.TakesValue()) {
            spaced.insert(spaced.end(), {row.name, value});
            joined.push_back(row.name + "=" + value);
        } else {
            spaced.push_back(row.name);
            joined.push_back(row.name + "=1");
        }
        EXPECT_EQ(ParseLogOptions(spaced).error, "");
        EXPECT_EQ(ParseLogOptions(joined).error, row.TakesValue() ? "" : row.name + " takes no value");
    }
    EXPECT_EQ(ParseLogOptions({"--port", "COM1", "--baud=9600"}).error, "unknown option '--baud'");
}

// --help, byte for byte as it has always read: scripts and the manual quote it.
TEST(LogOptions, HelpReadsAsBefore)
{
    EXPECT_EQ(LogHelp(), R"HELP(Usage: kestrov-log --port PORT [--speed 19200] [--out FILE|- | --out-dir DIR] [--duration 90m]
                   [--format csv|jsonl|influx] [--no-reconnect] [--quiet] [--mqtt URL [--mqtt-...]]
                   [--ha-discovery] [--metrics [ADDR:]PORT] [--alarm RULE]... [--stop-when RULE]
                   [--summary FILE] [--on-alarm-exec PROGRAM [--on-alarm-output FILE]] [--help]
                   [--version]
Records the readings of a serial voltage/current meter, one row per reading, without a display.

  --port PORT       COM1 to COM4 (ports/COMn in the current folder, else /dev/ttyS<n-1>), a
                    device path such as /dev/ttyUSB0 or /dev/serial/by-id/..., or a name in
                    /dev/serial/by-id alone (usb-FTDI_..._A10K-if00-port0)
  --speed BAUD      2400 4800 7200 9600 14400 19200 38400 57600 115200 (default 19200)
  --out FILE        a new file (an existing one is never overwritten); - is the standard
                    output (default)
  --out-dir DIR     a new file kestrov-YYYYMMDD-HHMMSS.csv (.jsonl, .lp) in DIR, named as
                    Kestrov names its recordings; DIR is made when missing
  --duration TIME   stop after TIME: 45s, 90m, 1.5h (a bare number is seconds); a reading
                    received TIME or later after the port opened is not recorded, and as
                    elapsed_s is rounded down to the millisecond, no row shows TIME or more
  --format FORMAT   csv (default), jsonl (one JSON object per reading) or influx (InfluxDB line
                    protocol: kestrov,meter=ID voltage=..,current=.. <ns>, for Telegraf's execd)
  --no-reconnect    end with exit status 3 when the meter goes away, instead of waiting for
                    it (tried once a second; rows go on into the same file when it is back,
                    with no charge or energy counted across the gap, however short)
  --quiet           no status line on the terminal; what happens to the meter (went away,
                    is back) and every failure are still said on standard error
  --alarm RULE      an alarm, as many as wanted: 'current>2.5 hysteresis 0.1',
                    'voltage outside 11..14 for 2s', 'nodata for 10s', ': stop' to end the run;
                    quantities voltage current power resistance charge energy, "." as the mark
  --stop-when RULE  a rule that ends the run (exit status 0): 'voltage<10.5 for 5s'
  --summary FILE    appends the run's result to FILE (CSV, header when new): start, end,
                    duration_s, charge_Ah, energy_Wh, mean_V, mean_A, min_V, end reason; with
                    --stop-when, charge and energy as they were when its condition began
  --on-alarm-exec PROGRAM  runs PROGRAM (no shell, not waited for) when an alarm goes on or
                    off, with KESTROV_RULE, _QUANTITY, _VALUE, _STATE (on|off), _TIME set;
                    a run that takes over 60 s is ended (SIGTERM, then SIGKILL)
  --on-alarm-output FILE  appends PROGRAM's output to FILE (made when missing); without it,
                    that output is discarded
  --help, --version this text, the version

With a rule, the events (alarm_on, alarm_off, stop, meter_lost...) go to NAME.events.csv beside
the recording NAME.csv, and to the live feed's event topic with --mqtt.
Ctrl-C, SIGTERM and SIGHUP (and any other signal that would end it: SIGUSR1, SIGUSR2, SIGALRM...)
write what is pending and end with exit status 0, naming the signal; SIGPIPE is ignored.
Exit status: 0 done, 2 bad arguments or the port or file could not be opened,
3 the meter went away (--no-reconnect), 1 the output, events file or summary could not be written.

Live feed (readings keep being recorded whatever the broker does):
  --mqtt URL        publish to an MQTT broker: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)
  --mqtt-id ID      the meter's name in the topics (default: host name and port, bench1-COM1);
                    only A-Z a-z 0-9 _ - are kept
  --mqtt-prefix P   topics P/ID/state, status, meta, event (default kestrov)
  --mqtt-interval S seconds between states (default 1, at least 0.01; 0 publishes every reading)
  --mqtt-user U, --mqtt-password-file F   log in as U with the first line of F as the password
  --mqtt-ca F, --mqtt-cert F, --mqtt-key F   TLS: the CA that signed the broker (default: the
                    system's), a client certificate and its key
  --ha-discovery    announce the sensors to Home Assistant (under homeassistant/, or --ha-prefix P)
  --metrics [ADDR:]PORT   Prometheus text at /metrics (ADDR defaults to 127.0.0.1)
)HELP");
}

TEST(LogStatusLine, SaysWhatARunHasSoFar)
{
    const struct {
        const char* name;
        LogStatus status;
        const char* text;
    } cases[] = {
        {"nothing yet", {}, "00:00:00  0 readings  0.0000 Ah  0.000 Wh"},
        {"comma reading",
         {std::chrono::seconds(3725), 1, "12,34", "1,234", 12.34 * 1.234, 0.02234, 0.2755, ""},
         "01:02:05  1 reading  12.34 V  1.234 A  15.23 W  0.0223 Ah  0.276 Wh"},
        {"waiting",
         {std::chrono::hours(101), 7200, "05.00", "0.000", 0.0, 2.5, 30, "COM1"},
         "101:00:00  7200 readings  05.00 V  0.000 A  0.00 W  2.5000 Ah  30.000 Wh  waiting for COM1"},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << c.name;
}

TEST_F(Log, BadArgumentsExitTwoWithTheUsageLine)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--port", "COM1", "--speed", "12345"}, {"--format", "xml", "--port", "COM1"}, {},
          {"--port", "COM1", "--alarm", "current>>1"}}) {
        auto log = Start(arguments);
        EXPECT_EQ(log->Wait(), 2);
        const std::string err = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_EQ(err.rfind("kestrov-log: ", 0), 0u) << err;
        EXPECT_NE(err.find("Usage: kestrov-log --port PORT"), std::string::npos) << err;
        EXPECT_EQ(ReadWholeFile(PathOf("stdout.txt")), "") << "nothing recorded";
    }
    auto help = Start({"--help"});
    EXPECT_EQ(help->Wait(), 0);
    EXPECT_NE(ReadWholeFile(PathOf("stdout.txt")).find("--no-reconnect"), std::string::npos);
    auto version = Start({"--version"});
    EXPECT_EQ(version->Wait(), 0);
    EXPECT_EQ(ReadWholeFile(PathOf("stdout.txt")), "kestrov-log " KESTROV_VERSION "\n");
}

// No window library: the executable needs neither Qt Gui nor Qt Widgets, and records with no
// display to talk to.
TEST_F(Log, NeedsNoDisplay)
{
    const std::string binary = std::string(KESTROV_TOOLS_DIR) + "/kestrov-log";
    FILE* readelf = ::popen(("readelf -d " + binary).c_str(), "r");
    ASSERT_NE(readelf, nullptr);
    std::string needed;
    char line[512];
    while (std::fgets(line, sizeof line, readelf))
        if (std::strstr(line, "(NEEDED)")) needed += line;
    ASSERT_EQ(::pclose(readelf), 0);
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6PrintSupport", "libGL", "libX11", "libxcb"})
        EXPECT_EQ(needed.find(library), std::string::npos) << library << " in\n" << needed;

    auto sim = Sim({"--rate", "50"});
    ToolLaunch launch;
    launch.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    auto log = Start({"--port", "COM1", "--duration", "1s", "--out", "run.csv"}, launch);
    ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf("stderr.txt"));
    EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("run.csv"))));
    EXPECT_GT(RowCount(PathOf("run.csv")), 5u);
}

// A fixed sequence gives the same bytes in a point and a comma locale, as CSV and as JSON lines:
// the meter's texts as sent with "." for the mark, power and resistance in double, resistance
// empty (null) at zero current, and a row only for a whole voltage followed by a whole current. The readings come more than
// 2 s apart, so nothing is integrated and every column but the clocks is known exactly.
TEST_F(Log, FixedSequenceGivesTheSameBytesInEveryLocale)
{
    // A current that is not whole, and a current after a voltage that was not, make no row.
    const std::vector<std::string> readings = {"12,34V1,234A\n", "05.00V0.000A", "12,00V1,2A", "1x,00V2,000A",
                                               "-1.50V0,500A"};
    const std::vector<std::string> csvRows = {
        "12.34,1.234,15.22756,10,0,0",
        "05.00,0.000,0,,0,0",
        "-1.50,0.500,-0.75,-3,0,0",
    };
    const std::vector<std::string> jsonRows = {
        R"("voltage_V":12.34,"current_A":1.234,"power_W":15.22756,"resistance_ohm":10,"charge_Ah":0,"energy_Wh":0})",
        R"("voltage_V":5.00,"current_A":0.000,"power_W":0,"resistance_ohm":null,"charge_Ah":0,"energy_Wh":0})",
        R"("voltage_V":-1.50,"current_A":0.500,"power_W":-0.75,"resistance_ohm":-3,"charge_Ah":0,"energy_Wh":0})",
    };
    struct Run {
        const char* locale;
        const char* format;
        const char* port;
        std::unique_ptr<PtyDevice> line;
        std::unique_ptr<ToolProcess> log;
    };
    Run runs[] = {{"C.UTF-8", "csv", "COM1", {}, {}},
                  {"de_DE.UTF-8", "csv", "COM2", {}, {}},
                  {"C.UTF-8", "jsonl", "COM3", {}, {}},
                  {"de_DE.UTF-8", "jsonl", "COM4", {}, {}}};
    for (Run& run : runs) {
        run.line = std::make_unique<PtyDevice>(run.port);
        ToolLaunch launch;
        launch.environment = {{"LC_ALL", run.locale}, {"TZ", "UTC"}};
        launch.stderrFile = PathOf(std::string(run.port) + ".err");
        run.log = Start({"--port", run.port, "--format", run.format, "--out", PathOf(std::string(run.port) + ".out")},
                        launch);
    }
    // The output file is made once the port is open; from then on nothing sent is missed.
    for (Run& run : runs)
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf(std::string(run.port) + ".out")); }, 30s))
            << ReadWholeFile(PathOf(std::string(run.port) + ".err"));
    // A unit letter first, as in a running stream, so the first voltage is taken.
    for (Run& run : runs) run.line->Send("A");
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // The gap between readings is part of the input: it keeps the integration out of the bytes.
        if (i > 0) std::this_thread::sleep_for(2500ms);
        for (Run& run : runs) run.line->Send(readings[i]);
    }
    for (Run& run : runs) {
        const std::string out = PathOf(std::string(run.port) + ".out");
        ASSERT_TRUE(WaitUntil([&] { return Lines(ReadWholeFile(out)).size() >= (run.format[0] == 'c' ? 4u : 3u); }, 30s));
        run.log->Signal(SIGINT);
        ASSERT_EQ(run.log->Wait(), 0) << ReadWholeFile(PathOf(std::string(run.port) + ".err"));
    }

    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.locale) + " " + run.format);
        const std::vector<std::string> lines = Lines(ReadWholeFile(PathOf(std::string(run.port) + ".out")));
        double lastElapsed = 0;
        if (run.format[0] == 'c') {
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[0], RecordingHeader);
            for (std::size_t i = 0; i < csvRows.size(); ++i) {
                const std::vector<std::string> fields = CsvFields(lines[i + 1]);
                EXPECT_TRUE(std::regex_match(fields[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00)"))) << fields[0];
                const double elapsed = std::stod(fields[1]);
                if (i > 0) {
                    EXPECT_GT(elapsed, lastElapsed + 2.0) << "readings sent 2.5 s apart";
                }
                lastElapsed = elapsed;
                EXPECT_EQ(lines[i + 1].substr(fields[0].size() + fields[1].size() + 2), csvRows[i]);
            }
        } else {
            ASSERT_EQ(lines.size(), 3u);
            static const std::regex start(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00","elapsed_s":(\d+\.\d{3}),)");
            for (std::size_t i = 0; i < jsonRows.size(); ++i) {
                std::smatch match;
                ASSERT_TRUE(std::regex_search(lines[i], match, start, std::regex_constants::match_continuous)) << lines[i];
                const double elapsed = std::stod(match[1]);
                if (i > 0) {
                    EXPECT_GT(elapsed, lastElapsed + 2.0);
                }
                lastElapsed = elapsed;
                EXPECT_EQ(lines[i].substr(match.length(0)), jsonRows[i]);
            }
        }
    }
}

TEST_F(Log, EachStopSignalWritesWhatIsPendingAndExitsZero)
{
    auto sim = Sim({"--rate", "100"});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string out = PathOf("run-" + std::to_string(signal) + ".csv");
        auto log = Start({"--port", "COM1", "--out", out});
        ASSERT_TRUE(WaitUntil([&] { return RowCount(out) >= 10; }, 30s)) << ReadWholeFile(PathOf("stderr.txt"));
        log->Signal(signal);
        ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_TRUE(WholeCsv(ReadWholeFile(out)));
    }
}

// A stray signal whose default action ends a process (kill -USR2, a timer's SIGALRM, a CPU or
// file size limit) ends the run as SIGTERM does: what is pending is written, exit status 0, and
// the signal named. SIGPIPE is only ignored: the run goes on.
TEST_F(Log, StraySignalsEndTheRunCleanly)
{
    auto sim = Sim({"--rate", "100"});
    const struct {
        int signal;
        const char* name;
    } cases[] = {
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},     {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
        {SIGTERM, "SIGTERM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = PathOf(std::string("run-") + c.name + ".csv");
        const std::string err = PathOf(std::string("stderr-") + c.name + ".txt");
        ToolLaunch launch;
        launch.stderrFile = err;
        auto log = Start({"--port", "COM1", "--out", out}, launch);
        ASSERT_TRUE(WaitUntil([&] { return RowCount(out) >= 10; }, 30s)) << ReadWholeFile(err);
        if (c.signal == SIGTERM) {
            // SIGPIPE first: the run goes on recording, and ends on SIGTERM as usual.
            const std::size_t before = RowCount(out);
            log->Signal(SIGPIPE);
            EXPECT_TRUE(WaitUntil([&] { return RowCount(out) >= before + 150; }, 30s)) << ReadWholeFile(err);
        }
        log->Signal(c.signal);
        ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(err);
        EXPECT_TRUE(WholeCsv(ReadWholeFile(out)));
        EXPECT_NE(ReadWholeFile(err).find(std::string("kestrov-log: stopped by ") + c.name + ".\n"), std::string::npos)
            << ReadWholeFile(err);
    }
}

TEST_F(Log, DurationEndsTheRunCleanly)
{
    auto sim = Sim({"--rate", "50"});
    const auto started = std::chrono::steady_clock::now();
    auto log = Start({"--port", "COM1", "--duration", "1.5s", "--out", "run.csv"});
    ASSERT_EQ(log->Wait(60s), 0) << ReadWholeFile(PathOf("stderr.txt"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    const std::string text = ReadWholeFile(PathOf("run.csv"));
    ASSERT_TRUE(WholeCsv(text));
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_LT(std::stod(CsvFields(lines.back())[1]), 1.5) << "no row after the end";
}

TEST_F(Log, KilledLeavesOnlyWholeLines)
{
    auto sim = Sim({"--rate", "400"});
    for (const char* format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const std::string out = PathOf(std::string("killed.") + format);
        auto log = Start({"--port", "COM1", "--format", format, "--out", out});
        ASSERT_TRUE(WaitUntil([&] { return Lines(ReadWholeFile(out)).size() > 200; }, 30s));
        log->Signal(SIGKILL);
        EXPECT_EQ(log->Wait(), 128 + SIGKILL);
        const std::string text = ReadWholeFile(out);
        if (format[0] == 'c') {
            EXPECT_TRUE(WholeCsv(text));
        } else {
            ASSERT_EQ(text.back(), '\n');
            for (const std::string& line : Lines(text))
                EXPECT_TRUE(line.starts_with("{\"time\":") && line.ends_with("}")) << line;
        }
    }
}

TEST_F(Log, PortThatCannotBeOpenedExitsTwoWithTheCauseAndRemedy)
{
    // Absent: no link, and a device path that is not there.
    {
        auto log = Start({"--port", "COM3", "--out", "absent.csv"});
        EXPECT_EQ(log->Wait(), 2);
        const std::string err = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_NE(err.find("kestrov-log: Cannot open COM3: no such device. Plug in the meter or link ports/COM3 to it"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(PathOf("absent.csv"))) << "no empty file left behind";
    }
    {
        auto log = Start({"--port", PathOf("no-such-device")});
        EXPECT_EQ(log->Wait(), 2);
        const std::string err = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_NE(err.find("Cannot open " + PathOf("no-such-device") + ": no such device. Plug in the meter"),
                  std::string::npos)
            << err;
    }
    // Busy: another kestrov-log holds the line.
    {
        auto sim = Sim({"--rate", "20"}, "COM2");
        ToolLaunch first;
        first.stderrFile = PathOf("first.err");
        auto holder = Start({"--port", "COM2", "--out", "first.csv"}, first);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf("first.csv")); }, 30s)) << ReadWholeFile(PathOf("first.err"));
        auto second = Start({"--port", "COM2", "--out", "second.csv"});
        EXPECT_EQ(second->Wait(), 2);
        const std::string err = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_NE(err.find("Cannot open COM2: the port is in use by another program. Close that program"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(PathOf("second.csv")));
        holder->Signal(SIGTERM);
        EXPECT_EQ(holder->Wait(), 0);
    }
    // Without permission: the line's device cannot be opened for reading and writing. As root,
    // the logger runs as nobody, for whom a root-owned pseudo-terminal is closed.
    {
        PtyDevice line("COM4");
        ASSERT_EQ(::chmod(line.Path().c_str(), 0), 0);
        ToolLaunch launch;
        launch.folder = "/";
        if (::geteuid() == 0) launch.user = 65534;
        auto log = Start({"--port", line.Path()}, launch);
        EXPECT_EQ(log->Wait(), 2);
        const std::string err = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_NE(err.find("Cannot open " + line.Path() + ": permission denied. Add your user to the dialout group"),
                  std::string::npos)
            << err;
    }
}

// --out-dir: a new file in the folder (made when missing), named as the window program names its
// recordings, and said on standard error.
TEST_F(Log, OutDirMakesANewRecordingNamedAsTheProgramNamesThem)
{
    auto sim = Sim({"--rate", "50"});
    for (const char* format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const std::string folder = PathOf(std::string("runs-") + format + "/meter");
        auto log = Start({"--port", "COM1", "--duration", "1s", "--format", format, "--out-dir", folder});
        ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf("stderr.txt"));
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(folder)) made.push_back(entry.path());
        ASSERT_EQ(made.size(), 1u);
        const std::string name = made[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(std::string(R"(kestrov-\d{8}-\d{6}\.)") + format))) << name;
        EXPECT_NE(ReadWholeFile(PathOf("stderr.txt")).find("kestrov-log: recording into " + made[0].string() + "."),
                  std::string::npos)
            << ReadWholeFile(PathOf("stderr.txt"));
        const std::string text = ReadWholeFile(made[0].string());
        if (format[0] == 'c') {
            EXPECT_TRUE(WholeCsv(text));
        }
        EXPECT_GT(Lines(text).size(), 5u);
    }
    // A folder that cannot be made: exit 2, with the cause and what to do.
    folder.WriteFile("taken", "a file, not a folder\n");
    auto log = Start({"--port", "COM1", "--out-dir", PathOf("taken/runs")});
    EXPECT_EQ(log->Wait(), 2);
    EXPECT_NE(ReadWholeFile(PathOf("stderr.txt")).find("cannot make the folder " + PathOf("taken/runs") +
                                                      ": Not a directory. Choose another --out-dir, or make it writable."),
              std::string::npos)
        << ReadWholeFile(PathOf("stderr.txt"));
}

TEST_F(Log, AnExistingOutputFileIsNeverOverwritten)
{
    folder.WriteFile("kept.csv", "earlier recording\n");
    auto sim = Sim({"--rate", "20"});
    auto log = Start({"--port", "COM1", "--out", "kept.csv"});
    EXPECT_EQ(log->Wait(), 2);
    EXPECT_NE(ReadWholeFile(PathOf("stderr.txt")).find("kept.csv exists; kestrov-log never overwrites a file"),
              std::string::npos);
    EXPECT_EQ(ReadWholeFile(PathOf("kept.csv")), "earlier recording\n");
}

// No output may be another: a summary named as the recording, its events file or the file the
// standard output goes to would put its rows into that file. Refused before the port is opened,
// naming both, and nothing is made.
TEST_F(Log, OutputsThatAreOneFileAreRefused)
{
    fs::create_directory(PathOf("sub"));
    fs::create_symlink("run.csv", PathOf("link.csv"));  // leads to a file not made yet
    folder.WriteFile("cells.csv", "");
    fs::create_hard_link(PathOf("cells.csv"), PathOf("cells-link.csv"));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string stdoutFile;
        const char* said;
    } cases[] = {
        {"summary is the recording", {"--out", "run.csv", "--summary", "run.csv"}, "",
         "--summary run.csv and --out run.csv are the same file"},
        {"summary by another path", {"--out", "run.csv", "--summary", "sub/../run.csv"}, "",
         "--summary sub/../run.csv and --out run.csv are the same file"},
        {"summary a link to the recording", {"--out", "run.csv", "--summary", "link.csv"}, "",
         "--summary link.csv and --out run.csv are the same file"},
        {"summary is the events file", {"--out", "run.csv", "--alarm", "current>100", "--summary", "run.events.csv"}, "",
         "--summary run.events.csv and the events file run.events.csv are the same file"},
        {"summary is where the rows go", {"--out", "-", "--summary", "cells.csv"}, "cells.csv",
         "--summary cells.csv and the standard output are the same file"},
        {"alarm program's output is the recording",
         {"--out", "run.csv", "--alarm", "current>100", "--on-alarm-exec", "true", "--on-alarm-output", "run.csv"}, "",
         "--on-alarm-output run.csv and --out run.csv are the same file"},
        {"alarm program's output is the summary",
         {"--out", "run.csv", "--alarm", "current>100", "--on-alarm-exec", "true", "--on-alarm-output", "cells-link.csv",
          "--summary", "cells.csv"},
         "", "--on-alarm-output cells-link.csv and --summary cells.csv are the same file"},
        {"summary a hard link of the standard output", {"--out", "run.csv", "--summary", "cells-link.csv"}, "cells.csv",
         "--summary cells-link.csv and the standard output are the same file"},
    };
    // A log for people may take both the alarm program's output and the summary shown: that is
    // not refused (the run then ends at the port, which is not there).
    {
        ToolLaunch launch;
        launch.stdoutFile = PathOf("all.log");
        auto log = Start({"--port", "ports/COM1", "--out", "run.csv", "--alarm", "current>100", "--on-alarm-exec", "true",
                          "--on-alarm-output", "all.log", "--summary", "cells.csv"},
                         launch);
        EXPECT_EQ(log->Wait(), 2);
        EXPECT_NE(ReadWholeFile(PathOf("stderr.txt")).find("kestrov-log: Cannot open ports/COM1"), std::string::npos)
            << ReadWholeFile(PathOf("stderr.txt"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A port that is not there: were the outputs not refused, the run would end at its opening.
        std::vector<std::string> arguments = {"--port", "ports/COM1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ToolLaunch launch;
        if (!c.stdoutFile.empty()) launch.stdoutFile = PathOf(c.stdoutFile);
        auto log = Start(arguments, launch);
        EXPECT_EQ(log->Wait(), 2);
        const std::string said = ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_NE(said.find(std::string("kestrov-log: ") + c.said +
                            ", so one would write into the other. Give each output a file of its own.\n"),
                  std::string::npos)
            << said;
        EXPECT_FALSE(fs::exists(PathOf("run.csv")));
        EXPECT_FALSE(fs::exists(PathOf("run.events.csv")));
        EXPECT_EQ(ReadWholeFile(PathOf("cells.csv")), "");
    }
}

// A closed standard stream must not become the port: a run under cron or after `>&-` would
// otherwise send its rows down the line into the meter. `--out -` onto a standard output that is
// closed or open for reading only is refused at once, before the port opens; closed input and
// error are filled quietly and the run records as usual.
TEST_F(Log, ClosedStandardStreamsNeverBecomeThePort)
{
    const struct {
        const char* name;
        std::vector<int> closed;
        bool readOnly;
        int status;
    } cases[] = {
        {"output closed", {STDOUT_FILENO}, false, 2},
        {"output open for reading only", {}, true, 2},
        {"input and error closed", {STDIN_FILENO, STDERR_FILENO}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyDevice line("COM1");
        ToolLaunch launch;
        launch.closedDescriptors = c.closed;
        launch.stdoutReadOnly = c.readOnly;
        launch.stdoutFile = PathOf("out.csv");
        std::remove(launch.stdoutFile.c_str());
        auto log = Start({"--port", "COM1", "--duration", "1s"}, launch);
        EXPECT_EQ(log->Wait(), c.status) << ReadWholeFile(PathOf("stderr.txt"));
        EXPECT_EQ(line.Receive(1, 200ms), "") << "nothing goes down the line";
        if (c.status == 2) {
            EXPECT_NE(ReadWholeFile(PathOf("stderr.txt"))
                          .find("kestrov-log: the standard output is closed or not open for writing"),
                      std::string::npos)
                << ReadWholeFile(PathOf("stderr.txt"));
        } else {
            EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("out.csv"))));
        }
    }
}

// --quiet drops the status line only: what happens to the meter and every failure still goes to
// standard error, which is all a service's journal has.
TEST_F(Log, QuietKeepsTheNotes)
{
    PtyDevice terminal("status");  // a terminal, where the status line would otherwise show
    ToolLaunch launch;
    launch.stderrFile = terminal.Path();
    auto sim = Sim({"--rate", "50"});
    auto log = Start({"--port", "ports/COM1", "--quiet", "--out", "run.csv"}, launch);
    std::string seen;
    const auto Shown = [&](const std::string& text) {
        return WaitUntil(
            [&] {
                char buffer[4096];
                const ssize_t got = ::read(terminal.Master(), buffer, sizeof buffer);
                if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
                return seen.find(text) != std::string::npos;
            },
            30s);
    };
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= 10; }, 30s));
    sim.reset();
    EXPECT_TRUE(Shown("kestrov-log: ports/COM1 went away; waiting for it to come back")) << seen;
    sim = Sim({"--rate", "50"});
    EXPECT_TRUE(Shown("kestrov-log: ports/COM1 is back; recording goes on.")) << seen;
    log->Signal(SIGINT);
    ASSERT_EQ(log->Wait(), 0);
    EXPECT_EQ(seen.find(" readings  "), std::string::npos) << "no status line: " << seen;
    EXPECT_EQ(seen.find('\r'), std::string::npos) << seen;
}

// Unplug and replug: the logger says it waits (on the status line too, when standard error is a
// terminal) and goes on recording into the same file once the meter is back.
TEST_F(Log, UnplugAndReplugResumes)
{
    PtyDevice terminal("status");  // stands in for the user's terminal
    ToolLaunch launch;
    launch.stderrFile = terminal.Path();
    auto sim = Sim({"--rate", "50"});
    // The link by its path: with no ports/COM1 link, COM1 would be /dev/ttyS0, which a machine may
    // have, while a meter's by-id link would stay and its device come back.
    auto log = Start({"--port", "ports/COM1", "--out", "run.csv"}, launch);
    std::string seen;
    const auto Shown = [&](const std::string& text) {
        return WaitUntil(
            [&] {
                char buffer[4096];
                const ssize_t got = ::read(terminal.Master(), buffer, sizeof buffer);
                if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
                return seen.find(text) != std::string::npos;
            },
            30s);
    };
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= 10; }, 30s));
    EXPECT_TRUE(Shown(" readings  ")) << seen;
    EXPECT_NE(seen.find('\r'), std::string::npos) << "the status line is rewritten in place";

    sim.reset();  // the meter goes away
    EXPECT_TRUE(Shown("ports/COM1 went away; waiting for it to come back")) << seen;
    EXPECT_TRUE(Shown("waiting for ports/COM1")) << seen;
    const std::size_t before = RowCount(PathOf("run.csv"));

    sim = Sim({"--rate", "50"});
    EXPECT_TRUE(Shown("ports/COM1 is back; recording goes on.")) << seen;
    EXPECT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= before + 10; }, 30s));
    log->Signal(SIGINT);
    ASSERT_EQ(log->Wait(), 0);
    EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("run.csv"))));
}

// Makes a FIFO at `path` that is full and never read: its reading end (returned, -1 on a failure)
// is held, and the pipe is filled through a description of the test's own, so that the one the
// logger opens stays blocking.
int FullFifo(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0) return -1;
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0 || filler < 0) return -1;
    while (::write(filler, "-", 1) == 1) {
    }
    ::close(filler);
    return reader;
}

// A standard error that nobody reads (a full pipe) holds nothing back: the meter that went away
// is waited for and recorded again when it is back, and a stop signal ends the run at once.
TEST_F(Log, AStandardErrorNobodyReadsHoldsNothingBack)
{
    const std::string fifo = PathOf("stderr.fifo");
    const int reader = FullFifo(fifo);
    ASSERT_GE(reader, 0);

    ToolLaunch launch;
    launch.stderrFile = fifo;
    auto sim = Sim({"--rate", "50"});
    auto log = Start({"--port", "ports/COM1", "--out", "run.csv"}, launch);
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= 10; }, 30s));
    sim.reset();  // the meter goes away: the logger has something to say
    const std::size_t before = RowCount(PathOf("run.csv"));
    sim = Sim({"--rate", "50"});
    EXPECT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= before + 10; }, 30s)) << "recording goes on";
    log->Signal(SIGTERM);
    EXPECT_EQ(log->Wait(20s), 0);
    EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("run.csv"))));
    ::close(reader);
}

// The summary's row is appended before its words are shown on the standard output: a standard
// output nobody reads holds back the words, never the row.
TEST_F(Log, ASummaryRowDoesNotWaitForTheStandardOutput)
{
    const std::string fifo = PathOf("stdout.fifo");
    const int reader = FullFifo(fifo);
    ASSERT_GE(reader, 0);

    ToolLaunch launch;
    launch.stdoutFile = fifo;
    auto sim = Sim({"--rate", "50"});
    auto log = Start({"--port", "COM1", "--out", "run.csv", "--duration", "1s", "--summary", "cells.csv"}, launch);
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadWholeFile(PathOf("cells.csv"))).size() == 2; }, 30s))
        << ReadWholeFile(PathOf("stderr.txt"));
    ::close(reader);  // the words go nowhere now, and the run ends
    EXPECT_EQ(log->Wait(), 0);
}

// A ports/COM1 link that goes away with its meter leaves COM1 naming the built-in /dev/ttyS0,
// which is not the meter: the logger waits for the link instead of opening what the name now
// leads to, and goes on once the link is back.
TEST_F(Log, AWaitedPortIsOpenedOnlyWhereItsNameLed)
{
    auto sim = Sim({"--rate", "50"});
    auto log = Start({"--port", "COM1", "--out", "run.csv"});
    const auto Said = [&](const std::string& text) {
        return ReadWholeFile(PathOf("stderr.txt")).find(text) != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= 10; }, 30s)) << ReadWholeFile(PathOf("stderr.txt"));

    sim.reset();  // the meter goes away, and its link with it
    ASSERT_TRUE(WaitUntil([&] { return Said("COM1 went away; waiting for it to come back"); }, 30s));
    // Over two attempts' time, nothing the name falls back to is opened or taken for the meter.
    EXPECT_FALSE(WaitUntil([&] { return Said("is back") || HoldsOpen(log->Pid(), "/dev/ttyS0"); }, 2500ms))
        << ReadWholeFile(PathOf("stderr.txt"));
    const std::size_t before = RowCount(PathOf("run.csv"));

    sim = Sim({"--rate", "50"});
    EXPECT_TRUE(WaitUntil([&] { return Said("COM1 is back; recording goes on."); }, 30s));
    EXPECT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= before + 10; }, 30s));
    log->Signal(SIGINT);
    ASSERT_EQ(log->Wait(), 0);
    EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("run.csv"))));
}

// A lost line is a gap however short: the meter comes back within about a second (well inside
// the two seconds after which a pause between readings counts nothing anyway), and the first row
// after it carries the charge and energy of the row before it. The statistics of the status line
// leave the gap out too: their Ah and Wh are the last row's.
TEST_F(Log, NothingIsIntegratedAcrossAShortUnplug)
{
    PtyDevice terminal("status");  // a terminal, so that the status line shows
    ToolLaunch launch;
    launch.stderrFile = terminal.Path();
    auto line = std::make_unique<PtyDevice>("COM1");
    auto log = Start({"--port", "COM1", "--out", "run.csv"}, launch);
    std::string seen;
    const auto ShownAfter = [&](const std::string& first, const std::string& then) {
        return WaitUntil(
            [&] {
                char buffer[4096];
                const ssize_t got = ::read(terminal.Master(), buffer, sizeof buffer);
                if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
                const std::size_t at = seen.rfind(first);
                return at != std::string::npos && seen.find(then, at) != std::string::npos;
            },
            30s);
    };
    const auto Shown = [&](const std::string& text) { return ShownAfter(text, ""); };
    const auto Send = [&](std::size_t rows) {
        line->Send("A");  // a unit letter first, as in a running stream
        for (int i = 0; i < 3; ++i) {
            // The pace of the readings is part of the input: 5 A for 0.1 s between rows.
            if (i > 0) std::this_thread::sleep_for(100ms);
            line->Send("05,00V5,000A");
        }
        return WaitUntil([&] { return RowCount(PathOf("run.csv")) >= rows; }, 30s);
    };
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf("run.csv")); }, 30s)) << seen;
    ASSERT_TRUE(Send(3));
    line.reset();  // unplugged: the line hangs up and its link goes
    ASSERT_TRUE(Shown("COM1 went away")) << seen;
    line = std::make_unique<PtyDevice>("COM1");
    ASSERT_TRUE(Shown("COM1 is back")) << seen;
    ASSERT_TRUE(Send(6));
    ASSERT_TRUE(ShownAfter(" 6 readings ", " Wh")) << seen;
    log->Signal(SIGINT);
    ASSERT_EQ(log->Wait(), 0) << seen;

    const std::vector<std::string> lines = Lines(ReadWholeFile(PathOf("run.csv")));
    ASSERT_EQ(lines.size(), 7u);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(CsvFields(lines[i]));
    const double gap = std::stod(rows[3][1]) - std::stod(rows[2][1]);
    SCOPED_TRACE("gap " + std::to_string(gap) + " s");
    EXPECT_LT(std::stod(rows[0][6]), std::stod(rows[2][6])) << "charge is counted between readings";
    EXPECT_EQ(rows[3][6], rows[2][6]) << "no charge across the unplug";
    EXPECT_EQ(rows[3][7], rows[2][7]) << "no energy across the unplug";
    EXPECT_LT(std::stod(rows[3][6]), std::stod(rows[5][6])) << "counting goes on after it";

    // The last status line with all six: "... 6 readings  05.00 V  5.000 A  25.00 W  0.0006 Ah  0.003 Wh".
    // The gap would add at least 5 A x 0.3 s = 0.0004 Ah and 0.0021 Wh, more than the rounding.
    const std::string status = seen.substr(seen.rfind(" 6 readings "));
    static const std::regex totals(R"( ([0-9.]+) Ah  ([0-9.]+) Wh)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(status, match, totals)) << status;
    EXPECT_NEAR(std::stod(match[1].str()), std::stod(rows[5][6]), 0.00005) << status;
    EXPECT_NEAR(std::stod(match[2].str()), std::stod(rows[5][7]), 0.0005) << status;
}

TEST_F(Log, WithoutReconnectAnUnplugEndsWithThree)
{
    auto sim = Sim({"--rate", "50"});
    auto log = Start({"--port", "COM1", "--no-reconnect", "--out", "run.csv"});
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= 10; }, 30s));
    sim.reset();
    ASSERT_EQ(log->Wait(60s), 3);
    EXPECT_NE(ReadWholeFile(PathOf("stderr.txt")).find("kestrov-log: COM1 was lost"), std::string::npos);
    EXPECT_TRUE(WholeCsv(ReadWholeFile(PathOf("run.csv"))));
}

// A minute at 115200 baud, the line full: every reading sent is a row, in order.
TEST_F(Log, FullRateMinuteLosesNothing)
{
    constexpr int Count = 960 * 60;  // 12 bytes a reading, 10 bits a byte
    std::string sequence = "A";      // the stream is already running when the logger starts
    char reading[32];
    for (int i = 0; i < Count; ++i) {
        std::snprintf(reading, sizeof reading, "%02d,%02dV%d,%03dA", (i / 100) % 100, i % 100, i / 10000, (i / 7) % 1000);
        sequence += reading;
    }
    folder.WriteFile("sequence.txt", sequence);
    auto sim = Sim({"--sequence", PathOf("sequence.txt"), "--once", "--hold", "--baud", "115200"});
    auto log = Start({"--port", "COM1", "--speed", "115200", "--out", "run.csv"});
    ASSERT_TRUE(WaitUntil([&] { return RowCount(PathOf("run.csv")) >= Count; }, 180s))
        << RowCount(PathOf("run.csv")) << " rows\n" << ReadWholeFile(PathOf("stderr.txt"));
    log->Signal(SIGTERM);
    ASSERT_EQ(log->Wait(), 0);
    const std::vector<std::string> lines = Lines(ReadWholeFile(PathOf("run.csv")));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Count) + 1);
    for (int i = 0; i < Count; ++i) {
        std::snprintf(reading, sizeof reading, "%02d.%02d,%d.%03d", (i / 100) % 100, i % 100, i / 10000, (i / 7) % 1000);
        const std::vector<std::string> fields = CsvFields(lines[static_cast<std::size_t>(i) + 1]);
        ASSERT_EQ(fields[2] + "," + fields[3], reading) << "row " << i + 1;
    }
}

}  // namespace
