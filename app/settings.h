#pragma once
// The settings table: 15 texts in the main window's hidden grid, mirrored in "Kestrov.inf".
// UI thread only.
#include <array>
#include <cstddef>
#include <string>

struct SettingCell {
    int col;
    int row;
};

inline constexpr SettingCell SettingPort{1, 0};
inline constexpr SettingCell SettingSpeed{3, 0};
inline constexpr SettingCell SettingMainTop{4, 0};
inline constexpr SettingCell SettingBackLight{1, 1};
inline constexpr SettingCell SettingGraphLeft{2, 1};
inline constexpr SettingCell SettingGraphTop{3, 1};
inline constexpr SettingCell SettingMainLeft{4, 1};
inline constexpr SettingCell SettingTransparent{1, 2};
inline constexpr SettingCell SettingAlpha{2, 2};
inline constexpr SettingCell SettingFormStyle{4, 2};

inline constexpr const char* SettingsFileName = "Kestrov.inf";
inline constexpr int SettingsLineCount = 15;
// The longest line taken from the file; a longer one is a damaged cell and takes its default.
inline constexpr std::size_t SettingsLineLimit = 4096;
// The most of the file ever read: room to skip a damaged line or two and still find the cells
// after them, and a bound on start-up whatever the file holds.
inline constexpr std::size_t SettingsReadLimit = 1024 * 1024;

// The default text of every cell, in file order (line k holds cell (k mod 5, k div 5)).
extern const std::array<const char*, SettingsLineCount> DefaultSettingsLines;

// The cell's default text.
const char* SettingDefault(SettingCell cell);

// The cell's text in Form1's grid.
std::string& Setting(SettingCell cell);

// The cell as its reader parses it: an integer, or a truth value ("true"/"false" in any case, or a
// number). A cell that does not convert is reported once in the error box and then holds its
// default, which is returned, so the reader goes on and the next save mends the file.
int SettingAsInt(SettingCell cell);
bool SettingAsBool(SettingCell cell);

// Writes the whole table, replacing the file. Throws EFCreateError "Cannot create file Kestrov.inf".
// A file that could not be read at start is never replaced in this run (it may hold settings the
// user wants back): the first save says so with that error, later saves do nothing.
void SaveSettingsFile();
// Reads the file into the whole table: at most its first 15 lines, each at most SettingsLineLimit
// characters, and at most SettingsReadLimit bytes, so a huge file costs no more than a sound one.
// Cells the file does not supply (a short file, a missing or unreadable one, a line past the
// limit) take their default texts; only line ends are removed. An existing file that cannot be read is reported once in the error box;
// loading never stops the caller. Removes the stale temporaries of saves killed mid-way first.
void LoadSettingsFile();
