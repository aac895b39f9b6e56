#pragma once
// Opening a folder in the desktop's file manager (through xdg-open). UI thread only.
#include <functional>
#include <string>

// Asks the desktop to show the folder (an absolute path). When that cannot be done (no xdg-open,
// or no file manager behind it), `failed` runs later on the UI thread, through the handler
// dispatch, with why ("xdg-open is not installed"). A file manager still open when the program
// ends stays open.
void OpenFolder(const std::string& path, std::function<void(const std::string& why)> failed);
