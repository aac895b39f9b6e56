/*
 * Stores the choice of device for each COM port as a symbolic link in the run folder's ports
 * directory, with no other record of it. The functions that take a port expect the form PortName
 * returns and do not check it again. LinkPort examines the device before it touches the folder,
 * and both LinkPort and UnlinkPort refuse anything that is not a link before changing it.
 * ReadPortLink changes nothing and reports what is there, including a link whose device is gone.
 */
#include "tools/ports/port_links.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/terminal_device.h"

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because later system calls may overwrite errno.
std::string Reason(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

fs::path LinkPath(const std::string& runFolder, const std::string& port)
{
    return fs::path(runFolder) / "ports" / port;
}

// Something other than a link at ports/COMn was put there by hand: it is never replaced.
void RefuseNonLink(const fs::path& link)
{
    // lstat looks at the entry itself; stat would follow the link and see the device behind it.
    // When nothing is there lstat fails, and that passes.
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
        throw std::runtime_error(link.string() + " is not a link; kestrov-ports leaves it alone: remove it "
                                 "yourself if it is not needed");
}

}  // namespace

std::string PortName(const std::string& text)
{
    // The length test comes first, so that text[3] exists: "COM10" fails on length, "COM5" on the
    // digit.
    if (text.size() != 4 || text[3] < '1' || text[3] > '4') return {};
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return {};
    return "COM" + text.substr(3);
}

std::string DefaultRunFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value falls through to HOME; otherwise the folder would change with the working
    // directory.
    if (data && data[0] == '/') return (fs::path(data) / "kestrov").string();
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] ? home : "";
    if (base.empty()) {
        // The user database is consulted only when HOME is unset or empty.
        const passwd* user = ::getpwuid(::getuid());
        if (!user || !user->pw_dir || !user->pw_dir[0])
            throw std::runtime_error("HOME is not set and your user has no home folder: name the run folder with --run-dir");
        base = user->pw_dir;
    }
    return (fs::path(base) / ".local/share/kestrov").string();
}

std::string BuiltInDevice(const std::string& port)
{
    // Uses the last character alone: "COM1" gives /dev/ttyS0 and "COM4" gives /dev/ttyS3. The port
    // must not be empty.
    return "/dev/ttyS" + std::to_string(port.back() - '1');
}

PortLinkState ReadPortLink(const std::string& runFolder, const std::string& port)
{
    PortLinkState state;
    const fs::path link = LinkPath(runFolder, port);
    struct stat info {};
    std::error_code ec;
    // Any failure to look counts as not linked, which includes a ports folder that does not exist
    // yet.
    if (::lstat(link.c_str(), &info) != 0) {
        state.target = BuiltInDevice(port);
    } else if (S_ISLNK(info.st_mode)) {
        state.kind = PortLinkState::Linked;
        // Reads the stored text, one step only, so a by-id name is shown as such and not as the
        // node behind it.
        state.target = fs::read_symlink(link, ec).string();
    } else {
        // The program opens it all the same, as it is.
        state.kind = PortLinkState::NotALink;
        state.target = link.string();
    }
    // Follows the whole chain to the real node. It fails when the device is missing, which leaves
    // state.device empty; success clears ec, so an earlier error does not linger.
    const fs::path real = fs::canonical(state.kind == PortLinkState::NotLinked ? fs::path(state.target) : link, ec);
    if (!ec) state.device = real.string();
    return state;
}

void LinkPort(const std::string& runFolder, const std::string& port, const std::string& device)
{
    // The system reads a relative link from the folder that holds it, not from the user's working
    // directory, so the target must be absolute. Normalising works on the text alone and leaves
    // by-id names unresolved.
    const fs::path target = fs::absolute(device).lexically_normal();
    // Looked at without opening it: opening some devices has effects (a watchdog starts counting).
    const TerminalCheck check = CheckTerminalDevice(target.string());
    if (check.kind == TerminalCheck::Missing)
        throw std::runtime_error(Reason("cannot link " + port + " to " + target.string(), check.error) +
                                 " (is the meter plugged in? kestrov-ports lists the devices present)");
    if (check.kind == TerminalCheck::NotTerminal)
        throw std::runtime_error("cannot link " + port + " to " + target.string() + ": it is " + check.what +
                                 ", not a serial port");

    const fs::path ports = fs::path(runFolder) / "ports";
    std::error_code ec;
    fs::create_directories(ports, ec);
    if (ec) throw std::runtime_error("cannot make the folder " + ports.string() + ": " + ec.message());
    const fs::path link = ports / port;
    // Has to come before the rename, which would replace an ordinary file without asking.
    RefuseNonLink(link);

    // A new link under a private name, renamed over the old one: COMn is never missing on the way.
    const fs::path fresh = ports / ("." + port + ".new." + std::to_string(::getpid()));
    ::unlink(fresh.c_str());
    // symlink fails if the name exists, hence the unlink of any leftover just before. For process
    // 4242 the private name is ".COM1.new.4242".
    if (::symlink(target.c_str(), fresh.c_str()) != 0)
        throw std::runtime_error(Reason("cannot make a link in " + ports.string(), errno));
    // Both names lie in the same folder, so the rename is a single step, and it replaces the old
    // link itself, not the device it leads to.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        // Saved because the unlink that follows may change errno.
        const int error = errno;
        ::unlink(fresh.c_str());
        throw std::runtime_error(Reason("cannot replace " + link.string(), error));
    }
}

bool UnlinkPort(const std::string& runFolder, const std::string& port)
{
    const fs::path link = LinkPath(runFolder, port);
    RefuseNonLink(link);
    // Removes the link itself and never the device behind it.
    if (::unlink(link.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw std::runtime_error(Reason("cannot remove " + link.string(), errno));
}
