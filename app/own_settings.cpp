#include "app/own_settings.h"

#include <memory>

namespace {
std::unique_ptr<TMemIniFile> settings;
}  // namespace

void LoadOwnSettings() { settings = std::make_unique<TMemIniFile>(OwnSettingsFileName); }

TMemIniFile& OwnSettings()
{
    if (!settings) LoadOwnSettings();
    return *settings;
}

void SaveOwnSettings() { OwnSettings().UpdateFile(); }
