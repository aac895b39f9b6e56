// The settings loader fed arbitrary files. Loading always fills the 15 cells (from the file's
// lines, else the defaults) without an error for a readable file, and a save followed by a load
// gives the same 15 cells back from a whole 15-line file.
#include <array>
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "app/wmain.h"
#include "fuzz/fuzz_program.h"
#include "platform/rtl/exceptions.h"

namespace {

using Cells = std::array<std::string, SettingsLineCount>;

Cells TableCells()
{
    Cells cells;
    for (int k = 0; k < SettingsLineCount; ++k) cells[static_cast<std::size_t>(k)] = Setting({k % 5, k / 5});
    return cells;
}

std::size_t LineCount(const std::string& bytes)
{
    std::size_t lines = 0;
    for (char c : bytes) lines += c == '\n';
    return lines + (!bytes.empty() && bytes.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StartProgramOnce();
    const std::string file(reinterpret_cast<const char*>(data), size);
    WriteRunFile(SettingsFileName, data, size);
    for (int k = 0; k < SettingsLineCount; ++k) Setting({k % 5, k / 5}) = "(not loaded)";
    ClearErrors();

    LoadSettingsFile();
    Require(RecordedErrors().empty(), "loading a readable file showed an error");
    const Cells loaded = TableCells();
    const std::size_t lines = LineCount(file);
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        Require(loaded[k].find('\n') == std::string::npos, "cell " + std::to_string(k) + " holds a line feed");
        if (k >= lines) Require(loaded[k] == DefaultSettingsLines[k], "cell " + std::to_string(k) + " lost its default");
    }

    try {
        SaveSettingsFile();
    } catch (const Exception& e) {
        Require(false, "the save failed: " + e.Message);
    }
    std::string expected;
    for (const std::string& cell : loaded) expected += cell + "\r\n";
    Require(ReadRunFile(SettingsFileName) == expected, "the saved file is not the 15 cells in CR LF lines");
    LoadSettingsFile();
    Require(TableCells() == loaded, "a save and a load changed the cells");
    return 0;
}
