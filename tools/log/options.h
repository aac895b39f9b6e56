#pragma once
// kestrov-log's command line: what to record, from where, to where, for how long.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "alarms/rule.h"
#include "platform/rtl/option_table.h"
#include "tools/log/duration.h"
#include "tools/log/feed_options.h"

enum class LogFormat { Csv, JsonLines, Influx };

struct LogOptions {
    std::string port;             // "COM1".."COM4" or a device path (a by-id name becomes its path)
    int speed = 19200;
    std::string out = "-";        // a new file, or "-" for the standard output
    std::string outDir;           // when given (instead of out): a new kestrov-*.csv/.jsonl in it
    std::optional<std::chrono::milliseconds> duration;
    LogFormat format = LogFormat::Csv;
    bool reconnect = true;
    bool quiet = false;
    bool help = false;
    bool version = false;
    LogFeedOptions feed;
    std::vector<AlarmRule> rules;  // --alarm and --stop-when, in the order given
    std::string summary;           // --summary: the capacity test's CSV, a row appended per run
    std::string onAlarmExec;       // --on-alarm-exec: the program, as given
    std::string onAlarmOutput;     // --on-alarm-output: the file its output is appended to
};

// The outcome of reading the command line: the options, or what was wrong with it (one line,
// without the program's name or the usage line).
struct ParsedOptions {
    LogOptions options;
    std::string error;
};

ParsedOptions ParseLogOptions(const std::vector<std::string>& arguments);

// True for COM1..COM4 in any letter case: a name of the program's own ports.
bool IsPortName(const std::string& port);

// Where the meter's /dev/serial/by-id names are; a --port without a "/" that is not COMn is one.
inline constexpr const char* ByIdFolder = "/dev/serial/by-id/";

// The usage line, said after a refused command line and first in --help.
extern const char* const LogUsageLine;
// kestrov-log's options, in the order --help lists them: its own, then the live feed's.
const OptionTable& LogOptionTable();
// Its own options alone (without the live feed's).
const OptionTable& LogOwnOptionRows();
// All that --help prints.
std::string LogHelp();
