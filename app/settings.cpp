#include "app/settings.h"

#include <chrono>
#include <vector>

#include "app/wmain.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textfile.h"
#include "platform/vcl/forms.h"

const std::array<const char*, SettingsLineCount> DefaultSettingsLines = {
    "COM Port:", "0", "Speed:", "5", "117",
    "Back Light:", "false", "197", "308", "223",
    "Transparent", "true", "201", "Stay On Top", "fsStayOnTop",
};

std::string& Setting(SettingCell cell) { return Form1->StringGrid1->Cells(cell.col, cell.row); }

const char* SettingDefault(SettingCell cell) { return DefaultSettingsLines[static_cast<std::size_t>(cell.row * 5 + cell.col)]; }

namespace {

template <typename Convert>
auto ConvertOrDefault(SettingCell cell, Convert convert)
{
    try {
        return convert(Setting(cell));
    } catch (const EConvertError& e) {
        Application->ShowException(e);
        Setting(cell) = SettingDefault(cell);
        return convert(Setting(cell));
    }
}

}  // namespace

int SettingAsInt(SettingCell cell) { return ConvertOrDefault(cell, [](const std::string& t) { return StrToInt(t); }); }
bool SettingAsBool(SettingCell cell) { return ConvertOrDefault(cell, [](const std::string& t) { return StrToBool(t); }); }

namespace {
// Set when the file existed at start but could not be read: it may hold settings the user wants
// back, so no save of this run replaces it, even once it can be read again. The first refused
// save says so; later ones are refused quietly, so that every backlight click is not a box.
bool UnreadableAtStart = false;
bool RefusalShown = false;

// Saves killed mid-way leave their temporaries; one that has not changed for a minute is no
// longer a save running in another copy of the program.
constexpr std::chrono::seconds StaleTemporaryAge{60};
}  // namespace

void SaveSettingsFile()
{
    if (UnreadableAtStart) {
        if (FileExists(SettingsFileName)) {
            if (RefusalShown) return;
            RefusalShown = true;
            throw EFCreateError(FormatMessage(SFCreateError, SettingsFileName));
        }
        // The file the user may want back is gone: a new one replaces nothing.
        UnreadableAtStart = false;
    }
    std::vector<std::string> lines;
    lines.reserve(SettingsLineCount);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 5; ++col) lines.push_back(Form1->StringGrid1->Cells(col, row));
    }
    WriteTextLines(SettingsFileName, lines);
}

void LoadSettingsFile()
{
    RemoveStaleTemporaries(SettingsFileName, StaleTemporaryAge);
    TextLines lines;
    bool unreadable = false;
    EFOpenError failure("");
    // A missing file was already reported when the default file could not be made.
    if (FileExists(SettingsFileName)) {
        try {
            lines = ReadTextLines(SettingsFileName, SettingsLineCount, SettingsLineLimit, SettingsReadLimit);
        } catch (const EFOpenError& e) {
            unreadable = true;
            failure = e;
        }
    }
    for (int k = 0; k < SettingsLineCount; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // A line past the limit is a damaged cell: it takes its default, which the next save writes.
        const bool read = i < lines.size() && lines[i].has_value();
        Form1->StringGrid1->Cells(k % 5, k / 5) = read ? *lines[i] : DefaultSettingsLines[i];
    }
    UnreadableAtStart = unreadable;
    RefusalShown = false;
    if (unreadable) Application->ShowException(failure);
}
