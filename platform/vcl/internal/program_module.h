#pragma once
// Loading a module of the program (platform/vcl/program_module.h).
#include <string>

// The folder set by SetModuleFolder, else the folder of the program's own file. The working
// folder and the environment play no part in where a module is looked for.
std::string ModuleFolder();

// Loads `file` from `folder` and returns its symbol `entry`, or null with the reason in *error.
// A loaded module stays loaded.
void* LoadModuleEntry(const std::string& folder, const char* file, const char* entry, std::string* error);
