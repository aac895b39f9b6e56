/*
 * Sorts command-line words into options and arguments by looking names up in a table, and stops at
 * the first word that does not fit. Values are not compared with a row's choices during the scan;
 * the caller does that with Accepts.
 */
#include "platform/rtl/option_table.h"

#include <algorithm>

bool OptionRow::Accepts(const std::string& value) const
{
    return choices.empty() || std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::string OptionHelp(const OptionTable& table)
{
    std::string help;
    for (const OptionRow& row : table) help += row.help;
    return help;
}

ScannedArguments ScanArguments(const std::vector<std::string>& words, const OptionTable& table, ScanRules rules)
{
    ScannedArguments scanned;
    // Returns a copy that still holds everything accepted before the faulty word.
    const auto stop = [&](ScannedArguments::Problem problem, const std::string& word, const std::string& name) {
        scanned.problem = problem;
        scanned.word = word;
        scanned.name = name;
        return scanned;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool dashed = word.rfind("--", 0) == 0 || (rules.singleDash && word.rfind('-', 0) == 0);
        const bool option = !optionsEnded && dashed;
        if (!option) {
            if (!rules.arguments) return stop(ScannedArguments::Problem::Stray, word, word);
            scanned.given.push_back({nullptr, word});
            continue;
        }
        // Must come before the lookup, which would treat "--" as an option name.
        if (rules.endOfOptions && word == "--") {
            optionsEnded = true;
            continue;
        }
        const auto equals = word.find('=');
        // Without "=", equals is npos and substr takes the whole word.
        const std::string name = word.substr(0, equals);
        const auto row = std::find_if(table.begin(), table.end(), [&](const OptionRow& r) { return r.name == name; });
        if (row == table.end()) return stop(ScannedArguments::Problem::Unknown, word, name);
        if (!row->TakesValue()) {
            if (equals != std::string::npos) return stop(ScannedArguments::Problem::UnwantedValue, word, name);
            // Given points into the caller's table, so the table must outlive the result and stay
            // unchanged.
            scanned.given.push_back({&*row, ""});
        } else if (equals != std::string::npos) {
            scanned.given.push_back({&*row, word.substr(equals + 1)});
        } else if (i + 1 < words.size()) {
            // Advancing i consumes the value, so even "--x" is not scanned again as an option.
            scanned.given.push_back({&*row, words[++i]});
        } else {
            return stop(ScannedArguments::Problem::MissingValue, word, name);
        }
    }
    return scanned;
}
