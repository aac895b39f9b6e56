#pragma once
// The sound module's file and entry point, shared by the module (sound_module.cpp) and the
// program side that loads it (sound.cpp).

// Beside the program's own file: build/run/ in a build, lib/kestrov/ when installed.
inline constexpr const char* kSoundModuleFile = "kestrov-sound.so";
// extern "C" void kestrov_play_sound(const char* path): plays the WAV file once, restarting a
// sound still playing. UI thread only.
inline constexpr const char* kSoundModuleEntry = "kestrov_play_sound";
