#pragma once
// What a program outside the platform layers asks of a path: whether something is there, what
// kind of file it is, where it leads, and its removal. Through the system-call seam, so a test's
// fault hook sees them as it sees the layers' own calls. Any thread.
#include <string>

namespace posix {

// True when something (a file, a folder, a dangling link) has that name; a link is not followed.
bool PathExists(const std::string& path);

// What is at a path, a link followed.
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOf(const std::string& path);

// The path with its links and "." and ".." resolved, or the path as given when it cannot be.
std::string ResolvedPath(const std::string& path);
// The same, or false (with the cause in errno) when it cannot be resolved: a part missing, a
// link that leads nowhere.
bool Resolve(const std::string& path, std::string& resolved);

// What the symbolic link at `path` holds (not followed further), or empty when it is not a link
// or cannot be read.
std::string LinkTarget(const std::string& path);

// Removes the file; 0, or the errno of the failure.
int RemoveFile(const std::string& path);

}  // namespace posix
