#pragma once
// Our own settings, beside the designed Kestrov.inf: Kestrov.ini in the run folder (INI format).
// A missing or damaged file means defaults, without a word; each save replaces it whole, by the
// rules every file we keep is saved by (a device, FIFO, socket or folder there is never replaced).
// UI thread only.
#include <string>

#include "platform/rtl/ini_file.h"

inline constexpr const char* OwnSettingsFileName = "Kestrov.ini";

// (Re)reads Kestrov.ini from the current folder (the main window does it when it is made).
void LoadOwnSettings();
// The settings read last (read now if they never were).
TMemIniFile& OwnSettings();
// Writes the file. A save that is refused or fails says why in one box, the first time in a run;
// the values stay for this run.
void SaveOwnSettings();

// Where recordings and graph pictures go: [Recording] Folder, "recordings" (in the run folder) by
// default.
std::string RecordingsFolder();
