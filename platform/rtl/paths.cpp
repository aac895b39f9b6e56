/*
 * Rebuilds a path part by part, looking each one up in the folder resolved so far, so a corrected
 * folder name is used to find what lies inside it.
 */
#include "platform/rtl/paths.h"

#include <strings.h>

#include "platform/posix/internal/syscall.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    // Lstat does not follow links, so a dangling link still counts as an existing name.
    return posix::Lstat(path.c_str(), &st) == 0;
}

// The entry of folder dir whose name equals part without regard to case, or part itself.
std::string MatchEntry(const std::string& dir, const std::string& part)
{
    const std::string base = dir.empty() ? "." : dir;
    // An exact match wins over entries that differ only in case, and saves reading the folder.
    if (Exists(base + "/" + part)) return part;
    posix::Directory d = posix::OpenDir(base.c_str());
    while (const char* entry = d.Next()) {
        if (::strcasecmp(entry, part.c_str()) == 0) return entry;
    }
    return part;
}

}  // namespace

std::string ResolvePath(const std::string& name)
{
    std::string path;
    std::string part;
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    if (absolute) path = "/";
    auto flush = [&] {
        // Doubled separators and "." add nothing: "a\\.\b" resolves like "a\b".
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
    // The last part has no separator after it to trigger the flush.
    flush();
    return path.empty() ? std::string(".") : path;
}
