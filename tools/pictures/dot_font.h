#pragma once
// The 5 x 8 dot patterns of a classic character LCD controller (HD44780 style), for the
// characters the program shows. Row 7 is the cursor row, used only by descenders.
#include <array>
#include <cstdint>
#include <string_view>

// One row per entry, top first; bit 4 is the leftmost dot.
using DotPattern = std::array<std::uint8_t, 8>;

// The pattern named like the glyph files: "0".."9", "A", "V", "W", "K", "P", "Ohm", "Dot",
// "Bigger", "Inf", "Blank", and lower-case letters as "le", "ls"... A single character such
// as "e", "y" or " " also works. Throws std::out_of_range for a name it does not know.
const DotPattern& DotPatternOf(std::string_view name);
