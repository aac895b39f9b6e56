#pragma once
// The process's command line, read with Qt's parser. Needs no application object, so it runs
// before any window (or display connection) exists. Any thread.
#include <map>
#include <set>
#include <string>
#include <vector>

struct CommandLineOption {
    std::string name;         // long name without dashes: "port"
    bool takesValue = false;  // "--port COM2" or "--port=COM2"; otherwise a switch
};

struct ParsedCommandLine {
    std::string error;                          // the parser's own words; empty when it parsed
    std::map<std::string, std::string> values;  // options given with a value (the last one given)
    std::set<std::string> switches;             // switches given
};

// args[0] is the program's name. Only the options listed are known: anything else, a missing
// value or a stray argument is an error.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandLineOption>& options);
