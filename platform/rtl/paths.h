#pragma once
// Windows-style relative names ("BMP\Skin.bmp") on a case-sensitive file system.
#include <string>

// Turns "\" into "/" and matches each existing name without regard to letter case, so
// "bmp\LEDGOFF.bmp" finds the folder BMP. Names that match nothing are kept as written.
std::string ResolvePath(const std::string& name);
