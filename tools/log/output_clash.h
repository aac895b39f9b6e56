#pragma once
// kestrov-log writes up to four files in a run (the recording or the standard output, its events
// file, the summary, the alarm program's output): no two may be one file, or one's rows would land
// in the other. Checked before anything is written.
#include <string>
#include <vector>

struct NamedOutput {
    std::string name;  // how a message names it: "--summary cells.csv", "the standard output"
    std::string path;  // its path, or empty with fd
    int fd = -1;       // an open descriptor instead of a path (the standard output)
    // Messages for people (the alarm program's output, the summary shown on the standard output):
    // two of them may share a file, as a service's log does; with a file of rows they may not.
    bool text = false;
};

// The words for the first two outputs that are the same file (its device and inode, links
// followed; for a file not made yet, the path with its folder and any link resolved), or empty:
// "--summary run.csv and --out run.csv are the same file: ...".
std::string SharedOutputText(const std::vector<NamedOutput>& outputs);
