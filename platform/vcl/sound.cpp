/*
 * Plays sounds through a function pointer that is fetched from a module once and kept for the run.
 * Module() tells three states apart: not tried, loaded, and tried without success, in which case
 * playing does nothing.
 */
#include "platform/vcl/sound.h"

#include <cstdio>

#include "platform/vcl/internal/program_module.h"
#include "platform/vcl/internal/sound_module.h"

namespace {

using PlayEntry = void (*)(const char*);

struct SoundModule {
    bool tried = false;
    PlayEntry play = nullptr;
};

SoundModule& Module()
{
    static SoundModule module;
    return module;
}

}  // namespace

bool LoadSoundModuleFrom(const std::string& folder)
{
    SoundModule& module = Module();
    // Set even if loading fails, so PlaySoundFile neither searches again nor repeats the message
    // at each sound.
    module.tried = true;
    std::string error;
    // The cast is unchecked: the module's entry must take one C string and return nothing.
    module.play = reinterpret_cast<PlayEntry>(LoadModuleEntry(folder, kSoundModuleFile, kSoundModuleEntry, &error));
    // Said once, on standard error: a packaging fault to find, not a box for the user.
    if (!module.play) std::fprintf(stderr, "kestrov: no sound: %s\n", error.c_str());
    return module.play != nullptr;
}

void PlaySoundFile(const std::string& path)
{
    SoundModule& module = Module();
    if (!module.tried) LoadSoundModuleFrom(ModuleFolder());
    if (module.play) module.play(path.c_str());
}
