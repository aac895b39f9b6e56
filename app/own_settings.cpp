#include "app/own_settings.h"

#include <chrono>
#include <memory>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/save_file.h"
#include "platform/vcl/forms.h"

namespace {
std::unique_ptr<TMemIniFile> settings;
// One box a run: every menu toggle saves, and the cause does not change between them.
bool FailureShown = false;
// A temporary untouched for a minute is no longer a save running in another copy of the program.
constexpr std::chrono::seconds StaleTemporaryAge{60};
}  // namespace

void LoadOwnSettings()
{
    RemoveStaleTemporaries(OwnSettingsFileName, StaleTemporaryAge);
    settings = std::make_unique<TMemIniFile>(OwnSettingsFileName);
    FailureShown = false;
}

TMemIniFile& OwnSettings()
{
    if (!settings) LoadOwnSettings();
    return *settings;
}

void SaveOwnSettings()
{
    const std::string failure = OwnSettings().UpdateFile();
    if (failure.empty() || FailureShown || !Application) return;
    FailureShown = true;
    Application->ShowException(Exception("Cannot save " + std::string(OwnSettingsFileName) + ": " + failure +
                                         ". Kestrov keeps these settings for this run only; make " +
                                         OwnSettingsFileName + " a regular file you may write, or remove it."));
}

std::string RecordingsFolder() { return OwnSettings().ReadString("Recording", "Folder", "recordings"); }
