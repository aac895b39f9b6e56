#pragma once
// Reading back CSV recordings in tests: the header every recording starts with, and one row's
// fields (an empty last field, as a row without a resistance has, counts).
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

inline constexpr const char* RecordingHeader =
    "time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh";

inline std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The rows of a CSV recording's text, after its header, each without its line end.
inline std::vector<std::string> CsvRowLines(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

// Whole rows of a recording's text so far, the header not counted, while a writer may be in the
// middle of a line.
inline std::size_t WholeRowsSoFar(const std::string& text)
{
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}
