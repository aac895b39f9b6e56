#include "tools/log/output_clash.h"

#include <cstdint>

#include "platform/posix/paths.h"
#include "platform/posix/regular_file.h"

namespace {

// Where `path` leads once it exists: its folder resolved, and a link that leads nowhere yet
// followed to the name it leads to.
std::string FuturePath(std::string path)
{
    std::string resolved;
    for (int links = 0; links < 40; ++links) {
        if (posix::Resolve(path, resolved)) return resolved;
        const std::string link = posix::LinkTarget(path);
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (!link.empty()) {
            path = link.front() == '/' ? link : folder + "/" + link;
            continue;
        }
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        if (posix::Resolve(folder, resolved)) return resolved + (resolved.size() > 1 ? "/" : "") + leaf;
        return path;  // a folder that does not exist: the file cannot be made anyway
    }
    return path;
}

struct Identity {
    bool regular = false;  // an existing regular file; a device (/dev/null), pipe or terminal is never one
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string futurePath;  // when it does not exist yet
};

Identity Identify(const NamedOutput& output)
{
    Identity identity;
    posix::FileIdentity info;
    if ((output.fd >= 0 ? posix::IdentifyOpen(output.fd, info) : posix::IdentifyPath(output.path, info)) == 0) {
        identity.exists = true;
        identity.regular = info.regular;
        identity.device = info.device;
        identity.inode = info.inode;
    } else if (output.fd < 0) {
        identity.futurePath = FuturePath(output.path);
    }
    return identity;
}

bool Same(const Identity& a, const Identity& b)
{
    if (a.exists != b.exists) return false;
    if (a.exists) return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
    return !a.futurePath.empty() && a.futurePath == b.futurePath;
}

}  // namespace

std::string SharedOutputText(const std::vector<NamedOutput>& outputs)
{
    std::vector<Identity> identities;
    for (const NamedOutput& output : outputs) identities.push_back(Identify(output));
    for (std::size_t later = 1; later < outputs.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (outputs[earlier].text && outputs[later].text) continue;
            if (!Same(identities[earlier], identities[later])) continue;
            return outputs[later].name + " and " + outputs[earlier].name +
                   " are the same file, so one would write into the other. Give each output a file of its own.";
        }
    }
    return {};
}
