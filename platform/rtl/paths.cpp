#include "platform/rtl/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder dir whose name equals part without regard to case, or part itself.
std::string MatchEntry(const std::string& dir, const std::string& part)
{
    const std::string base = dir.empty() ? "." : dir;
    if (Exists(base + "/" + part)) return part;
    DIR* d = ::opendir(base.c_str());
    if (!d) return part;
    std::string found = part;
    while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, part.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string ResolvePath(const std::string& name)
{
    std::string path;
    std::string part;
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    if (absolute) path = "/";
    auto flush = [&] {
        if (part.empty() || part == ".") {
            part.clear();
            return;
        }
        const std::string match = part == ".." ? part : MatchEntry(path, part);
        if (path.empty()) path = match;
        else if (path == "/") path = "/" + match;
        else path += "/" + match;
        part.clear();
    };
    for (char c : name) {
        if (c == '\\' || c == '/') flush();
        else part += c;
    }
    flush();
    return path.empty() ? std::string(".") : path;
}
