/*
 * Classifies a path from its metadata. CheckTerminalDevice stats the path, has FileKind name
 * whatever is not a character device, and judges the rest by device number: pseudo-terminal majors
 * directly, others by the class sysfs links them to. No state is kept between calls.
 */
#include "platform/win32/terminal_device.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"

namespace {

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have no sysfs entry of their own.
bool IsPseudoTerminal(unsigned major)
{
    return major >= 136 && major <= 143;
}

// The device's class in sysfs: "tty", "mem", "misc"...; empty when sysfs does not tell.
std::string DeviceClass(unsigned major, unsigned minor)
{
    // Major 4, minor 64 gives /sys/dev/char/4:64/subsystem, a link whose last component is the
    // class: a target ending in /class/tty yields "tty".
    const std::string entry = "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t length = posix::Readlink(entry.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    // readlink writes no terminating zero, so the view takes its length from the result.
    const std::string_view link(target, static_cast<std::size_t>(length));
    const std::size_t slash = link.rfind('/');
    return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

bool SysfsMounted()
{
    struct stat info {};
    return posix::Stat("/sys/dev/char", &info) == 0 && S_ISDIR(info.st_mode);
}

// Called only once S_ISCHR has failed, so character devices have no line here.
std::string FileKind(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISBLK(mode)) return "a block device";
    return "not a device";  // unreachable: every other kind is listed
}

}  // namespace

TerminalCheck CheckTerminalDevice(const std::string& path)
{
    TerminalCheck check;
    struct stat info {};
    if (posix::Stat(path.c_str(), &info) != 0) {
        check.error = errno;
        return check;
    }
    check.kind = TerminalCheck::NotTerminal;
    if (!S_ISCHR(info.st_mode)) {
        check.what = FileKind(info.st_mode);
        return check;
    }
    const unsigned major = ::major(info.st_rdev);
    const unsigned minor = ::minor(info.st_rdev);
    const std::string deviceClass = IsPseudoTerminal(major) ? "tty" : DeviceClass(major, minor);
    // An empty class passes only when sysfs is not mounted; with sysfs present, a device whose
    // class cannot be read is reported as NotTerminal.
    if (deviceClass == "tty" || (deviceClass.empty() && !SysfsMounted())) {
        check.kind = TerminalCheck::Terminal;
        return check;
    }
    check.what = deviceClass.empty() ? "a character device that is not a terminal"
                                     : "a character device of the " + deviceClass + " class";
    return check;
}
