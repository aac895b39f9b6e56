#include "tools/sim/port_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool LeadsToPseudoTerminal(const fs::path& link)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
    return fs::read_symlink(link, ec).string().rfind("/dev/pts/", 0) == 0;
}

}  // namespace

PortLink::PortLink(const std::string& dir, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::runtime_error("the port name '" + name + "' must be a plain file name such as COM1");

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) throw std::runtime_error(Reason("cannot make a pseudo-terminal"));
    char path[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, path, sizeof path) != 0) {
        const std::string reason = Reason("cannot unlock the pseudo-terminal");
        ::close(master_);
        throw std::runtime_error(reason);
    }
    device_ = path;
    keeper_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (keeper_ < 0) {
        const std::string reason = Reason("cannot open " + device_);
        ::close(master_);
        throw std::runtime_error(reason);
    }
    // Raw from the start, so that no byte is translated or echoed before a program configures it.
    termios raw{};
    ::tcgetattr(keeper_, &raw);
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(keeper_, TCSANOW, &raw);

    try {
        fs::create_directories(dir);
        const fs::path link = fs::path(dir) / name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(link, ec)) && !LeadsToPseudoTerminal(link))
            throw std::runtime_error(link.string() + " exists and is not a simulator's link; remove it or choose another --name");
        // Made beside it and renamed over it, so a program never finds the name missing.
        const fs::path temporary = fs::path(dir) / ("." + name + ".sim" + std::to_string(::getpid()));
        fs::remove(temporary, ec);
        fs::create_symlink(device_, temporary);
        fs::rename(temporary, link);
        link_ = link.string();
    } catch (const fs::filesystem_error& e) {
        ::close(keeper_);
        ::close(master_);
        throw std::runtime_error(std::string("cannot make the link: ") + e.what());
    } catch (...) {
        ::close(keeper_);
        ::close(master_);
        throw;
    }
}

PortLink::~PortLink()
{
    RemoveLink();
    ::close(keeper_);
    ::close(master_);
}

void PortLink::RemoveLink()
{
    if (link_.empty()) return;
    std::error_code ec;
    // Another simulator may have taken the name over since: leave its link alone.
    if (fs::read_symlink(link_, ec) == fs::path(device_)) fs::remove(link_, ec);
    link_.clear();
}

int PortLink::Unread() const
{
    // Bytes written to the master wait in the kernel's buffer until a worker hands them to the
    // reader's queue, which is all FIONREAD counts; on a busy machine that worker can be late by
    // more than the drain's quiet time. Polling the line hands them over at once.
    pollfd line{keeper_, POLLIN, 0};
    ::poll(&line, 1, 0);
    int count = 0;
    return ::ioctl(keeper_, FIONREAD, &count) == 0 ? count : 0;
}

bool PortLink::ReaderHolds() const
{
    int exclusive = 0;
    return ::ioctl(keeper_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

void PortLink::DropUnread() const
{
    ::tcflush(keeper_, TCIFLUSH);
}

void PortLink::DiscardInput() const
{
    char buffer[1024];
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
}
