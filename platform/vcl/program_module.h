#pragma once
// The program's modules (kestrov-sound.so, kestrov-keyring.so): shared objects beside the
// program's own file, each loaded at its first use, so that a start-up does not load the
// libraries under them. Tests, whose programs live elsewhere, name the build's run folder.
#include <string>

// Where modules are looked for from now on (empty: the program's own folder again).
void SetModuleFolder(const std::string& folder);
