#pragma once
// Starting another program of ours (the recording viewer) on its own: not waited for, not a child
// that has to be collected, and not ended when this program ends. UI thread only.
#include <string>
#include <vector>

// Starts `program` (found on PATH when it holds no '/') with `arguments`, without a shell. Empty
// when it started; otherwise why not ("kestrov-view was not found: ...").
std::string StartProgramOnItsOwn(const std::string& program, const std::vector<std::string>& arguments);
