#pragma once
// The command line: kestrov [--port COM1..COM4] [--speed 2400..115200] [--connect] [--record]
// [--help] [--version]. Read before any window opens.
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/option_table.h"

struct StartOptions {
    std::optional<int> portIndex;   // into PortNames, for the Config panel's port choice
    std::optional<int> speedIndex;  // into BaudRates, for its speed choice
    bool connect = false;           // connect once start-up is done
    bool record = false;            // start a recording at start
};

struct CommandLineOutcome {
    bool run = true;      // false: print and end with exitStatus, opening no window
    int exitStatus = 0;   // 0 for --help and --version, 2 for a command line that is refused
    std::string out;      // for standard output
    std::string err;      // for standard error
    StartOptions options;
};

// The options, in the order --help lists them.
const OptionTable& KestrovOptionTable();

// args[0] is the program's name.
CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args);

// After the four windows exist, on the UI thread: the port and speed become the Config panel's
// choice for this run (the settings file learns them only when the panel is closed), and a
// connect is queued to run once the message loop shows the window.
void ApplyStartOptions(const StartOptions& options);
