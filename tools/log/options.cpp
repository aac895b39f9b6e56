/*
 * Turns the words of kestrov-log's command line into a ParsedOptions, and builds the help from the
 * same option rows that the words are matched against. The tool's own rows and the live feed's are
 * joined into one table; the scan uses the joined table, while the help prints the two sets apart.
 * The scan only splits words into options and values; the values are then checked and stored one
 * by one in the order given, and the first bad one ends the parse with its message. Rules that
 * involve several options are checked last, once all have been read. Nothing is opened here:
 * whether a file, program or port can be used is found out in main.cpp.
 */
#include "tools/log/options.h"

#include <cctype>

#include "serial/port_table.h"

// Printed alone after a bad command line, and again as the head of the full help. It is written by
// hand, not built from the option rows, so a new option has to be added in both places.
const char* const LogUsageLine =
    "Usage: kestrov-log --port PORT [--speed 19200] [--out FILE|- | --out-dir DIR] [--duration 90m]\n"
    "                   [--format csv|jsonl|influx] [--no-reconnect] [--quiet] [--mqtt URL [--mqtt-...]]\n"
    "                   [--ha-discovery] [--metrics [ADDR:]PORT] [--alarm RULE]... [--stop-when RULE]\n"
    "                   [--summary FILE] [--on-alarm-exec PROGRAM [--on-alarm-output FILE]] [--help]\n"
    "                   [--version]\n";

namespace {

// Built from BaudRates, the same list ParseSpeed accepts from, so the row's choices cannot drift
// from the parser. The speeds in the row's help text are typed out and have to be changed by hand.
std::vector<std::string> SpeedChoices()
{
    std::vector<std::string> choices;
    for (const int rate : BaudRates) choices.push_back(std::to_string(rate));
    return choices;
}

}  // namespace

// One row per option: name, placeholder of its value, help text, and the values allowed when there
// is a fixed set. The placeholder is empty for the switches, whose value ParseLogOptions never
// reads.
const OptionTable& LogOwnOptionRows()
{
    // Built on the first call and kept until the process ends, so references to the table and its
    // rows stay good.
    static const OptionTable table = {
        {"--port", "PORT",
         "  --port PORT       COM1 to COM4 (ports/COMn in the current folder, else /dev/ttyS<n-1>), a\n"
         "                    device path such as /dev/ttyUSB0 or /dev/serial/by-id/..., or a name in\n"
         "                    /dev/serial/by-id alone (usb-FTDI_..._A10K-if00-port0)\n",
         {}},
        {"--speed", "BAUD",
         "  --speed BAUD      2400 4800 7200 9600 14400 19200 38400 57600 115200 (default 19200)\n", SpeedChoices()},
        {"--out", "FILE",
         "  --out FILE        a new file (an existing one is never overwritten); - is the standard\n"
         "                    output (default)\n",
         {}},
        {"--out-dir", "DIR",
         "  --out-dir DIR     a new file kestrov-YYYYMMDD-HHMMSS.csv (.jsonl, .lp) in DIR, named as\n"
         "                    Kestrov names its recordings; DIR is made when missing\n",
         {}},
        {"--duration", "TIME",
         "  --duration TIME   stop after TIME: 45s, 90m, 1.5h (a bare number is seconds); a reading\n"
         "                    received TIME or later after the port opened is not recorded, and as\n"
         "                    elapsed_s is rounded down to the millisecond, no row shows TIME or more\n",
         {}},
        {"--format", "FORMAT",
         "  --format FORMAT   csv (default), jsonl (one JSON object per reading) or influx (InfluxDB line\n"
         "                    protocol: kestrov,meter=ID voltage=..,current=.. <ns>, for Telegraf's execd)\n",
         {"csv", "jsonl", "influx"}},
        {"--no-reconnect", "",
         "  --no-reconnect    end with exit status 3 when the meter goes away, instead of waiting for\n"
         "                    it (tried once a second; rows go on into the same file when it is back,\n"
         "                    with no charge or energy counted across the gap, however short)\n",
         {}},
        {"--quiet", "",
         "  --quiet           no status line on the terminal; what happens to the meter (went away,\n"
         "                    is back) and every failure are still said on standard error\n",
         {}},
        {"--alarm", "RULE",
         "  --alarm RULE      an alarm, as many as wanted: 'current>2.5 hysteresis 0.1',\n"
         "                    'voltage outside 11..14 for 2s', 'nodata for 10s', ': stop' to end the run;\n"
         "                    quantities voltage current power resistance charge energy, \".\" as the mark\n",
         {}},
        {"--stop-when", "RULE",
         "  --stop-when RULE  a rule that ends the run (exit status 0): 'voltage<10.5 for 5s'\n", {}},
        {"--summary", "FILE",
         "  --summary FILE    appends the run's result to FILE (CSV, header when new): start, end,\n"
         "                    duration_s, charge_Ah, energy_Wh, mean_V, mean_A, min_V, end reason; with\n"
         "                    --stop-when, charge and energy as they were when its condition began\n",
         {}},
        {"--on-alarm-exec", "PROGRAM",
         "  --on-alarm-exec PROGRAM  runs PROGRAM (no shell, not waited for) when an alarm goes on or\n"
         "                    off, with KESTROV_RULE, _QUANTITY, _VALUE, _STATE (on|off), _TIME set;\n"
         "                    a run that takes over 60 s is ended (SIGTERM, then SIGKILL)\n",
         {}},
        {"--on-alarm-output", "FILE",
         "  --on-alarm-output FILE  appends PROGRAM's output to FILE (made when missing); without it,\n"
         "                    that output is discarded\n",
         {}},
        {"--help", "", "  --help, --version this text, the version\n", {}},
        {"--version", "", "", {}},  // told with --help
    };
    return table;
}

const OptionTable& LogOptionTable()
{
    static const OptionTable table = [] {
        // A copy, so that the tool's own rows stay a table by themselves: LogHelp prints them
        // first and the feed's under a heading of their own.
        OptionTable all = LogOwnOptionRows();
        const OptionTable& feed = FeedOptionRows();
        all.insert(all.end(), feed.begin(), feed.end());
        return all;
    }();
    return table;
}

std::string LogHelp()
{
    // The std::string comes first because LogUsageLine is a plain pointer, and two C strings
    // cannot be joined with +.
    return std::string(LogUsageLine) +
           "Records the readings of a serial voltage/current meter, one row per reading, without a display.\n"
           "\n" +
           OptionHelp(LogOwnOptionRows()) +
           "\n"
           "With a rule, the events (alarm_on, alarm_off, stop, meter_lost...) go to NAME.events.csv beside\n"
           "the recording NAME.csv, and to the live feed's event topic with --mqtt.\n"
           "Ctrl-C, SIGTERM and SIGHUP (and any other signal that would end it: SIGUSR1, SIGUSR2, SIGALRM...)\n"
           "write what is pending and end with exit status 0, naming the signal; SIGPIPE is ignored.\n"
           "Exit status: 0 done, 2 bad arguments or the port or file could not be opened,\n"
           "3 the meter went away (--no-reconnect), 1 the output, events file or summary could not be written.\n"
           "\n" +
           FeedHelpHeading + OptionHelp(FeedOptionRows());
}

namespace {

std::string SpeedList()
{
    std::string list;
    // The space goes before each rate but the first, so the list has none at either end.
    for (const int rate : BaudRates) list += (list.empty() ? "" : " ") + std::to_string(rate);
    return list;
}

// A rule of --alarm or --stop-when, or `error` set: "--alarm 'voltage<<1': at character 9:
// expected a number".
std::optional<AlarmRule> ParseRuleOption(const std::string& name, const std::string& text, std::string& error)
{
    ParsedRule parsed = ParseRule(text);
    if (!parsed.rule) {
        error = name + " '" + text + "': " + parsed.error.Message();
        return std::nullopt;
    }
    // A --stop-when rule is an --alarm rule with the stop set: 'voltage<10.5 for 5s' ends the run
    // without ': stop' in its text. Both kinds go into the same list.
    if (name == "--stop-when") parsed.rule->stop = true;
    return parsed.rule;
}

// Compares the text with each rate as written in decimal instead of converting it to a number. So
// "019200", "+19200" and "19200 " are refused, and a long row of digits has nothing to overflow.
std::optional<int> ParseSpeed(const std::string& text)
{
    for (const int rate : BaudRates)
        if (text == std::to_string(rate)) return rate;
    return std::nullopt;
}

}  // namespace

namespace {

// COM followed by digits, in any letter case: meant as one of the program's ports.
bool LooksLikePortName(const std::string& port)
{
    // At least one digit must follow: "COM" alone is not taken for a port name, and so may be a
    // name in the by-id folder.
    if (port.size() < 4) return false;
    for (std::size_t i = 0; i < port.size(); ++i) {
        // The <cctype> functions are undefined for negative values, which a plain char can hold
        // for a byte outside ASCII.
        const auto c = static_cast<unsigned char>(port[i]);
        if (i < 3 ? std::toupper(c) != "COM"[i] : !std::isdigit(c)) return false;
    }
    return true;
}

}  // namespace

// Exactly COM1 to COM4, in any letter case: "com3" passes, "COM5" and "COM12" do not. DevicePath
// in main.cpp also relies on this to tell a port name from a path.
bool IsPortName(const std::string& port)
{
    if (port.size() != 4) return false;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(port[i])) != "COM"[i]) return false;
    return port[3] >= '1' && port[3] <= '4';
}

namespace {

// What is wrong with the words of the command line as words, or empty.
std::string ScanProblem(const ScannedArguments& scanned)
{
    switch (scanned.problem) {
    case ScannedArguments::Problem::None: break;
    case ScannedArguments::Problem::Stray: return "unexpected argument '" + scanned.word + "'";
    case ScannedArguments::Problem::Unknown: return "unknown option '" + scanned.name + "'";
    case ScannedArguments::Problem::MissingValue: return scanned.name + " needs a value";
    case ScannedArguments::Problem::UnwantedValue: return scanned.name + " takes no value";
    }
    // Reached with Problem::None: an empty text means that the words were in order.
    return {};
}

}  // namespace

// The caller must look at `error` before `options`, which are only partly filled when a parse ends
// early. A later --speed or --out replaces an earlier one, while rules add up.
ParsedOptions ParseLogOptions(const std::vector<std::string>& arguments)
{
    ParsedOptions parsed;
    LogOptions& o = parsed.options;
    // Set by the option itself, since the stored value cannot tell: "--out -" names the default,
    // yet still counts as given beside --out-dir.
    bool portGiven = false;
    bool outGiven = false;
    const ScannedArguments scanned = ScanArguments(arguments, LogOptionTable());
    for (const ScannedArguments::Given& given : scanned.given) {
        const std::string& name = given.row->name;
        const std::string& value = given.value;
        if (name == "--port") {
            const bool path = value.find('/') != std::string::npos;
            // A bare word is taken as a by-id name unless it looks like a port. "COM7" is
            // therefore refused with the list of ports, instead of being looked for as a device of
            // that name; an empty value, "." and ".." would name the folder or its parent.
            const bool byIdName = !path && !IsPortName(value) && !LooksLikePortName(value) && !value.empty() &&
                                  value != "." && value != "..";
            if (!IsPortName(value) && !path && !byIdName) {
                parsed.error = "--port must be COM1, COM2, COM3, COM4 or a device path such as /dev/ttyUSB0, not '" +
                               value + "'";
                return parsed;
            }
            // Nothing is put between the two, so ByIdFolder has to end in a slash.
            o.port = byIdName ? ByIdFolder + value : value;
            portGiven = true;
        } else if (name == "--speed") {
            const auto speed = ParseSpeed(value);
            if (!speed) {
                parsed.error = "--speed must be one of " + SpeedList();
                return parsed;
            }
            o.speed = *speed;
        } else if (name == "--out") {
            if (value.empty()) {
                parsed.error = "--out needs a file name, or - for the standard output";
                return parsed;
            }
            o.out = value;
            outGiven = true;
        } else if (name == "--out-dir") {
            // An empty outDir means "not given" to the rest of the program, so an empty value must
            // not get through; the same holds for --summary, --on-alarm-exec and --on-alarm-output
            // below.
            if (value.empty()) {
                parsed.error = "--out-dir needs a folder";
                return parsed;
            }
            o.outDir = value;
        } else if (name == "--duration") {
            // An empty result is refused, so after a good parse an empty duration only means that
            // no limit was asked for.
            o.duration = ParseDuration(value);
            if (!o.duration) {
                parsed.error = "--duration must be a time above zero such as 45s, 90m or 1.5h, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--format") {
            if (!given.row->Accepts(value)) {
                parsed.error = "--format must be csv, jsonl or influx, not '" + value + "'";
                return parsed;
            }
            // The last branch takes whatever the row accepts beyond the first two. A format added
            // to the row needs a branch here, or it would be written as influx.
            if (value == "csv") o.format = LogFormat::Csv;
            else if (value == "jsonl") o.format = LogFormat::JsonLines;
            else o.format = LogFormat::Influx;
        } else if (name == "--alarm" || name == "--stop-when") {
            const auto rule = ParseRuleOption(name, value, parsed.error);
            if (!rule) return parsed;
            o.rules.push_back(*rule);
        } else if (name == "--summary") {
            if (value.empty()) {
                parsed.error = "--summary needs a file name";
                return parsed;
            }
            o.summary = value;
        } else if (name == "--on-alarm-exec") {
            if (value.empty()) {
                parsed.error = "--on-alarm-exec needs a program";
                return parsed;
            }
            o.onAlarmExec = value;
        } else if (name == "--on-alarm-output") {
            if (value.empty()) {
                parsed.error = "--on-alarm-output needs a file name";
                return parsed;
            }
            o.onAlarmOutput = value;
        } else if (name == "--no-reconnect") {
            o.reconnect = false;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (ParseFeedOption(name, value, o.feed, parsed.error)) {
            // Every earlier error has already returned, so a text found here comes from this
            // option's value.
            if (!parsed.error.empty()) return parsed;
        }
    }
    // Checked even with --help, so "--help stray" is an error and not a help text. Each of these
    // assignments replaces `error`, leaving it empty when there is nothing to tell.
    if (parsed.error = ScanProblem(scanned); !parsed.error.empty()) return parsed;
    if (parsed.error = CheckFeedOptions(o.feed); !parsed.error.empty()) return parsed;
    // Only the first of these that applies is told. --help and --version lift the need for a port
    // but not the checks after it. A rule of either option satisfies --on-alarm-exec, as `rules`
    // holds both kinds.
    if (!portGiven && !o.help && !o.version) parsed.error = "--port is needed";
    else if (outGiven && !o.outDir.empty()) parsed.error = "--out and --out-dir cannot both be given: choose one";
    else if (!o.onAlarmExec.empty() && o.rules.empty())
        parsed.error = "--on-alarm-exec needs a rule to act on: give --alarm RULE or --stop-when RULE";
    else if (!o.onAlarmOutput.empty() && o.onAlarmExec.empty())
        parsed.error =
            "--on-alarm-output keeps the output of the --on-alarm-exec program: give --on-alarm-exec PROGRAM too";
    return parsed;
}
