#include "app/settings.h"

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
// back, so no save replaces it while it still cannot be read.
bool UnreadableAtStart = false;
}  // namespace

void SaveSettingsFile()
{
    if (UnreadableAtStart && FileExists(SettingsFileName)) {
        try {
            ReadTextLines(SettingsFileName);
        } catch (const EFOpenError&) {
            throw EFCreateError(FormatMessage(SFCreateError, SettingsFileName));
        }
    }
    std::vector<std::string> lines;
    lines.reserve(SettingsLineCount);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 5; ++col) lines.push_back(Form1->StringGrid1->Cells(col, row));
    }
    WriteTextLines(SettingsFileName, lines);
    UnreadableAtStart = false;
}

void LoadSettingsFile()
{
    std::vector<std::string> lines;
    bool unreadable = false;
    EFOpenError failure("");
    // A missing file was already reported when the default file could not be made.
    if (FileExists(SettingsFileName)) {
        try {
            lines = ReadTextLines(SettingsFileName);
        } catch (const EFOpenError& e) {
            unreadable = true;
            failure = e;
        }
    }
    for (int k = 0; k < SettingsLineCount; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        Form1->StringGrid1->Cells(k % 5, k / 5) = i < lines.size() ? lines[i] : DefaultSettingsLines[i];
    }
    UnreadableAtStart = unreadable;
    if (unreadable) Application->ShowException(failure);
}
