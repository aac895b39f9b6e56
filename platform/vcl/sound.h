#pragma once
// A short sound through the desktop's sound output (Qt Multimedia, in the module kestrov-sound.so
// beside the program, loaded at the first sound). Without a sound device, or without the file,
// nothing is heard and nothing is said: a sound is never worth an error box. Without the module,
// standard error says so once. UI thread only.
#include <string>

// Plays the WAV file at `path` once; a sound still playing starts again.
void PlaySoundFile(const std::string& path);

// Loads the module from `folder` now instead of from the program's own folder at the first sound
// (tests, whose programs live elsewhere, point it at the build's run folder). Returns whether it
// loaded; after a failure, sounds are silent and the module is not looked for again.
bool LoadSoundModuleFrom(const std::string& folder);
