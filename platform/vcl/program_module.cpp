/*
 * Loads shared objects from one folder and hands back the address of a named entry, or null with
 * the reason in the caller's error string. The folder is the one set beforehand or, while that is
 * empty, the directory of the running executable.
 */
#include "platform/vcl/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/vcl/internal/program_module.h"

namespace {

std::string& FolderSet()
{
    static std::string folder;
    return folder;
}

}  // namespace

void SetModuleFolder(const std::string& folder) { FolderSet() = folder; }

std::string ModuleFolder()
{
    if (!FolderSet().empty()) return FolderSet();
    std::error_code error;
    // The link names the running file: /opt/app/prog gives /opt/app. If it cannot be read, the
    // empty result makes LoadModuleEntry fail with its own message.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

void* LoadModuleEntry(const std::string& folder, const char* file, const char* entry, std::string* error)
{
    if (folder.empty()) {
        *error = std::string("cannot find the program's own folder to load ") + file;
        return nullptr;
    }
    const std::string path = (std::filesystem::path(folder) / file).string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* why = ::dlerror();
        *error = why ? why : "cannot load " + path;
        return nullptr;
    }
    void* symbol = ::dlsym(handle, entry);
    if (!symbol) {
        *error = path + " has no " + entry;
        ::dlclose(handle);
    }
    // On success the handle stays open, since closing it could unmap the code the entry points to.
    return symbol;
}
