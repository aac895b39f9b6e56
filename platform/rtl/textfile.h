#pragma once
// Text files in Windows text mode: every written line ends in CR LF on disk; CR LF (or a bare LF)
// reads back as one line end. Names are Windows-style relative names (see paths.h).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/save_file.h"

// The lines of a text file as read: each without its line end, or empty (nullopt) for a line that
// was too long to take and so counts as damaged.
using TextLines = std::vector<std::optional<std::string>>;

// The first maxLines lines of a regular file, each without its line end; a last line without a
// line end is kept whole. A line longer than maxLineLength is damaged (nullopt) and the rest of it
// is skipped. At most maxBytes bytes are read, whatever the file holds: lines past them are not
// returned, and a line cut by them is damaged too. Throws EFOpenError "Cannot open file %s" (also
// for a FIFO, a device or a folder, which are never read).
TextLines ReadTextLines(const std::string& name, std::size_t maxLines, std::size_t maxLineLength,
                        std::size_t maxBytes);

// Replaces the file with the lines, each followed by CR LF, by SaveFile's rules (save_file.h): a
// crash or a full disk leaves the old file or the new one; a link is saved through only to a
// regular file; a device, FIFO, socket or folder, or a file without a write permission for us, is
// not replaced. Throws EFCreateError "Cannot create file %s".
void WriteTextLines(const std::string& name, const std::vector<std::string>& lines);
