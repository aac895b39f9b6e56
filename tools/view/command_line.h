#pragma once
// How another program starts kestrov-view on a recording: the arguments after the program's name
// (kestrov-view is installed beside kestrov-log). "--" keeps a file name that starts with "-"
// from being taken for an option.
#include <string>
#include <vector>

inline std::vector<std::string> ViewerArguments(const std::string& recording, bool follow)
{
    std::vector<std::string> arguments;
    if (follow) arguments.push_back("--follow");
    arguments.push_back("--");
    arguments.push_back(recording);
    return arguments;
}
