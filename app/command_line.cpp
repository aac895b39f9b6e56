/*
 * Turns the program's arguments into a CommandLineOutcome and later applies the chosen options to
 * the windows. One option table supplies both the names the parser knows and the help text, so a
 * new row reaches both. ReadCommandLine touches no window and reports refusals through the
 * outcome; ApplyStartOptions uses Config and Form1, so both must exist by then.
 */
#include "app/command_line.h"

#include <cstddef>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "platform/vcl/command_line.h"
#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "serial/port_table.h"

namespace {

constexpr const char* kVersion = "kestrov " KESTROV_VERSION;

std::vector<std::string> PortChoices()
{
    return std::vector<std::string>(PortNames.begin(), PortNames.end());
}

std::vector<std::string> SpeedChoices()
{
    std::vector<std::string> speeds;
    for (int b : BaudRates) speeds.push_back(std::to_string(b));
    return speeds;
}

std::string Joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    // The separator goes in only once text has content, so COM1 and COM2 with "|" give
    // "COM1|COM2".
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

std::string HelpText()
{
    return "Usage: kestrov [options]\n"
           "Shows the readings of a serial volt/amp meter.\n\n" +
           OptionHelp(KestrovOptionTable());
}

// Compares as text, not as numbers: "02400" does not match the speed 2400. The result is the
// position in the table, or nullopt when nothing matches.
template <typename Table, typename Text>
std::optional<int> IndexOf(const Table& table, const std::string& value, Text text)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (text(table[i]) == value) return static_cast<int>(i);
    return std::nullopt;
}

template <typename Table, typename Text>
std::string Accepted(const Table& table, Text text)
{
    std::string list;
    for (const auto& entry : table) list += (list.empty() ? "" : " ") + text(entry);
    return list;
}

// The options keep their defaults, so values read before the refusal are dropped.
CommandLineOutcome Refuse(const std::string& why)
{
    CommandLineOutcome outcome;
    outcome.run = false;
    outcome.exitStatus = 2;
    outcome.err = "kestrov: " + why + "\n";
    return outcome;
}

}  // namespace

const OptionTable& KestrovOptionTable()
{
    // Built once, at the first call; the returned reference stays valid afterwards.
    static const OptionTable table = {
        {"--port", "PORT",
         "  --port " + Joined(PortChoices(), "|") + "\n"
         "                 the port for this run, as if chosen in the Config panel\n",
         PortChoices()},
        {"--speed", "BAUD",
         "  --speed " + Joined(SpeedChoices(), "|") + "\n"
         "                 the line speed for this run, likewise\n",
         SpeedChoices()},
        {"--connect", "", "  --connect      connect to the port once the window is up\n", {}},
        {"--record", "", "  --record       start a recording at start\n", {}},
        {"--help", "", "  --help         show this help and end\n", {}},
        {"--version", "", "  --version      show the version and end\n", {}},
    };
    return table;
}

CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args)
{
    // Qt's parser reads the words (--name value and --name=value alike), against the table's rows.
    std::vector<CommandLineOption> known;
    // substr(2) drops the leading dashes, so "--port" is looked up below as "port". Each row's
    // name must therefore start with two dashes.
    for (const OptionRow& row : KestrovOptionTable()) known.push_back({row.name.substr(2), row.TakesValue()});
    const ParsedCommandLine parsed = ParseCommandLine(args, known);
    if (!parsed.error.empty()) return Refuse(parsed.error + " (kestrov --help lists the options)");

    CommandLineOutcome outcome;
    // Help comes before version, and both before the values are checked: "--help --port COM9"
    // prints the help with status 0. A parser error has already been refused by then, even with
    // --help.
    if (parsed.switches.contains("help")) {
        outcome.run = false;
        outcome.out = HelpText();
        return outcome;
    }
    if (parsed.switches.contains("version")) {
        outcome.run = false;
        outcome.out = std::string(kVersion) + "\n";
        return outcome;
    }
    const auto portText = [](const char* name) { return std::string(name); };
    const auto speedText = [](int baud) { return std::to_string(baud); };
    if (auto it = parsed.values.find("port"); it != parsed.values.end()) {
        // The parser is given no list of choices, so an unlisted port is caught here, when IndexOf
        // returns nullopt.
        outcome.options.portIndex = IndexOf(PortNames, it->second, portText);
        if (!outcome.options.portIndex) return Refuse("--port must be one of " + Accepted(PortNames, portText));
    }
    if (auto it = parsed.values.find("speed"); it != parsed.values.end()) {
        outcome.options.speedIndex = IndexOf(BaudRates, it->second, speedText);
        if (!outcome.options.speedIndex) return Refuse("--speed must be one of " + Accepted(BaudRates, speedText));
    }
    outcome.options.connect = parsed.switches.contains("connect");
    outcome.options.record = parsed.switches.contains("record");
    return outcome;
}

void ApplyStartOptions(const StartOptions& options)
{
    // An option not given leaves the panel's choice alone. Both are set before the connect is
    // queued, because ConnectToChosenPort reads port and speed from these controls.
    if (options.portIndex) Config->RadioGroup1->SetItemIndex(*options.portIndex);
    if (options.speedIndex) Config->ComboBox1->SetItemIndex(*options.speedIndex);
    // The designed error box, if the port cannot be opened, shows over the window, not before it.
    // "Connect at start" in the right-button menu asks for the same connect as --connect.
    if (options.connect || Form1->ConnectAtStartItem->Checked()) Queue([] { Form1->ConnectToChosenPort(true); });
}
