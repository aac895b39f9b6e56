#pragma once
// Text files in Windows text mode: every written line ends in CR LF on disk; CR LF (or a bare LF)
// reads back as one line end. Names are Windows-style relative names (see paths.h).
#include <optional>
#include <string>
#include <vector>

// All lines of the file, each without its line end; a last line without a line end is kept
// whole. Lines of any length are read whole. Throws EFOpenError "Cannot open file %s".
std::vector<std::string> ReadTextLines(const std::string& name);

// Replaces the file with the lines, each followed by CR LF. The lines go to a temporary file
// beside it that is renamed over the old one, so a crash or a full disk leaves the old file or the
// new one, never a cut one. Throws EFCreateError "Cannot create file %s".
void WriteTextLines(const std::string& name, const std::vector<std::string>& lines);
