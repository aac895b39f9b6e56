#pragma once
// A short sound through the desktop's sound output (Qt Multimedia). Without a sound device, or
// without the file, nothing is heard and nothing is said: a sound is never worth an error box.
// UI thread only.
#include <string>

// Plays the WAV file at `path` once; a sound still playing starts again.
void PlaySoundFile(const std::string& path);
