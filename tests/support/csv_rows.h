#pragma once
// Reading back CSV recordings in tests: the header every recording starts with, and one row's
// fields (an empty last field, as a row without a resistance has, counts).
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
