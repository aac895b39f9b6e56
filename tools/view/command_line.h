#pragma once
// kestrov-view's command line: its options as one table (what --help shows and the parser reads),
// and how another program starts kestrov-view on a recording.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/option_table.h"

// How another program starts kestrov-view on a recording: the arguments after the program's name
// (kestrov-view is installed beside kestrov-log). "--" keeps a file name that starts with "-"
// from being taken for an option.
inline std::vector<std::string> ViewerArguments(const std::string& recording, bool follow)
{
    std::vector<std::string> arguments;
    if (follow) arguments.push_back("--follow");
    arguments.push_back("--");
    arguments.push_back(recording);
    return arguments;
}

// A picture's side in pixels. Drawing takes some 4.5 bytes a pixel (the plot's own buffer, the
// picture and the PNG's rows): 8192x8192 takes about 290 MB, 16384x16384 took 1.3 GB.
inline constexpr int ViewMinSide = 16;
inline constexpr int ViewMaxSide = 8192;

struct ViewOptions {
    std::vector<std::string> files;
    bool follow = false;
    std::optional<std::pair<double, double>> range;
    bool summary = false;
    std::string exportCsv, exportPng;
    int width = 1280, height = 800;
    bool help = false;
    bool version = false;
};

// kestrov-view's options, in the order --help lists them.
const OptionTable& ViewOptionTable();
// The usage line, for a refused command line and the start of --help.
extern const char* const ViewUsageLine;
// All that --help prints.
std::string ViewHelpText();

// The options, or empty with `problem` saying what is wrong with them (one line, without the
// program's name). `arguments` come after the program's name.
std::optional<ViewOptions> ParseViewCommandLine(const std::vector<std::string>& arguments, std::string& problem);
