#pragma once
// The one way every file the program keeps is written (Kestrov.inf, Kestrov.ini, pictures):
// regular files only, a link followed only to a regular file, a temporary file beside it synced
// and renamed over it, the folder synced after, the mode kept. A device, FIFO, socket or folder
// in the way is never opened for writing or replaced. UI thread (one save of a file at a time).
#include <chrono>
#include <string>
#include <string_view>

// Replaces (or makes) the file at path, a path as the system names it, with data. The data goes
// to a temporary file ".<name>.XXXXXX" beside the file it replaces, renamed over it, so a crash or
// a full disk leaves the old file or the new one, never a cut one. A path that is a symbolic link
// is saved through to the file it leads to (the link stays). An existing file keeps its permission
// bits (and its owner where we may keep it); one without a write permission for us is not replaced.
// Empty when saved; else why not, as words that follow "Cannot save NAME: ", such as
// "it is a FIFO, not a regular file" or "Permission denied".
std::string SaveFile(const std::string& path, std::string_view data);

// Removes the temporaries that saves of the file killed mid-way left behind in the name's folder
// (a Windows-style relative name, see paths.h): regular files named exactly as SaveFile names
// them, last changed more than `age` ago (a younger one may belong to a save running now). Links
// are never followed or removed, so the temporaries of saves through a link to another folder
// stay there. Quiet: what cannot be removed stays.
void RemoveStaleTemporaries(const std::string& name, std::chrono::seconds age);
