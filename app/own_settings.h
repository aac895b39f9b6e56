#pragma once
// Our own settings, beside the designed Kestrov.inf: Kestrov.ini in the run folder (INI format).
// A missing or damaged file means defaults, without a word; each save replaces it whole.
// UI thread only.
#include "platform/rtl/ini_file.h"

inline constexpr const char* OwnSettingsFileName = "Kestrov.ini";

// (Re)reads Kestrov.ini from the current folder (the main window does it when it is made).
void LoadOwnSettings();
// The settings read last (read now if they never were).
TMemIniFile& OwnSettings();
// Writes the file; a failure is silent (the values stay for this run).
void SaveOwnSettings();
