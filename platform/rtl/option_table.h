#pragma once
// A program's command-line options as one table: each row holds what the parser needs and what
// --help shows of the option, so that a new option is a row plus its use, and a manual page can be
// made from the same rows. Plain C++: the programs without Qt read their command lines with it.
#include <string>
#include <vector>

struct OptionRow {
    std::string name;                  // "--port"
    std::string valueName;             // "PORT"; empty for a switch
    std::string help;                  // the lines --help shows for it, as shown (its name column too);
                                       // empty when another row's lines tell of it
    std::vector<std::string> choices;  // the only values it takes, when they are fixed
    bool TakesValue() const { return !valueName.empty(); }
    // True when the option takes any value, or `value` is one of its choices.
    bool Accepts(const std::string& value) const;
};
using OptionTable = std::vector<OptionRow>;

// The help lines of the rows, in the table's order.
std::string OptionHelp(const OptionTable& table);

// A command line read against a table: the options and arguments in the order given, up to the
// first word that does not fit.
struct ScannedArguments {
    struct Given {
        const OptionRow* row = nullptr;  // null for an argument
        std::string value;               // the option's value, or the argument
    };
    enum class Problem {
        None,
        Unknown,        // an option the table does not have
        MissingValue,   // the last word, an option that takes a value
        UnwantedValue,  // --switch=value
        Stray,          // an argument where the program takes none
    };
    std::vector<Given> given;
    Problem problem = Problem::None;
    std::string word;  // the word that did not fit, as given ("--baud=9600")
    std::string name;  // its option's name ("--baud"), or the stray argument
};

struct ScanRules {
    bool arguments = false;     // words that are not options are arguments (files); else Stray
    bool singleDash = false;    // "-h" is an option word too; else only "--..." are
    bool endOfOptions = false;  // "--" makes every later word an argument
};

// Reads `words` (the program's name not among them). An option's value is given as
// "--name=value" or as the next word, whatever that word is.
ScannedArguments ScanArguments(const std::vector<std::string>& words, const OptionTable& table, ScanRules rules = {});
