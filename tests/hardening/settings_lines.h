#pragma once
// The settings table as lines: what the program holds now, the designed defaults, and a file's
// text made of lines, for the tests of damaged and failing settings files.
#include <string>
#include <vector>

#include "app/settings.h"

using Lines = std::vector<std::string>;

inline const Lines kDefaults(DefaultSettingsLines.begin(), DefaultSettingsLines.end());

// The hidden settings table's cells, in the file's order.
inline Lines Cells()
{
    Lines cells;
    for (int k = 0; k < SettingsLineCount; ++k) cells.push_back(Setting({k % 5, k / 5}));
    return cells;
}

// The lines as the settings file holds them, each ended by CR LF.
inline std::string Whole(const Lines& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}
