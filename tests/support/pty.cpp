/*
 * Plays the device at the far end of a serial line with a pseudo-terminal: the test holds the
 * master side, and the other side is reached through a link under ports/. Send and Receive work on
 * a non-blocking master, polling until one deadline for the whole call. Settings reads back the
 * line settings made on the other side, to compare with ConfiguredLineSettings.
 */
#include "tests/support/pty.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Never below 0, because poll takes a negative timeout as no limit at all.
int Remaining(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

PtyDevice::PtyDevice(const std::string& portName)
{
    // Non-blocking, so that the waiting is done in poll, where the deadline applies.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    path_ = name;
    // Settings made on the master apply to the other side: raw, so nothing is echoed or cooked.
    termios2 t{};
    ::ioctl(master_, TCGETS2, &t);
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The size bits are cleared as a group before CS8 is set, since they form one field.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
    // With these two a blocking read returns as soon as one byte is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::ioctl(master_, TCSETS2, &t);
    fs::create_directories("ports");
    // Relative, so the object must be destroyed in the same current folder for the link to be
    // found.
    link_ = "ports/" + portName;
    // A link left by an earlier run would make create_symlink fail.
    fs::remove(link_);
    fs::create_symlink(path_, link_);
}

PtyDevice::~PtyDevice()
{
    HangUp();
    std::error_code ec;
    fs::remove(link_, ec);
}

void PtyDevice::Send(std::string_view bytes, std::chrono::milliseconds limit)
{
    // One deadline for the whole call: partial writes do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        // A failed ASSERT marks the test as failed but only leaves Send, so the caller goes on
        // with the rest unsent.
        ASSERT_TRUE(written < 0 && (errno == EAGAIN || errno == EINTR)) << "write to the pseudo-terminal failed";
        pollfd fd{master_, POLLOUT, 0};
        ASSERT_GT(::poll(&fd, 1, Remaining(deadline)), 0) << "the port took no bytes within the limit";
    }
}

// Returns fewer bytes than asked when the limit passes or the read fails, so callers check the
// length.
std::string PtyDevice::Receive(std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    while (bytes.size() < count) {
        char buffer[4096];
        // Never takes more than asked, leaving later bytes for the next call: for 5000 bytes it
        // asks for at most 4096, and after a full read for 904.
        const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // Such as EIO, which Linux gives when the other side has been closed.
        if (got < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, Remaining(deadline)) <= 0) break;
    }
    return bytes;
}

void PtyDevice::HangUp()
{
    if (master_ >= 0) ::close(master_);
    // Makes a second call harmless, as when the destructor follows a test's own HangUp.
    master_ = -1;
}

LineSettings PtyDevice::Settings() const
{
    // termios2 holds the speeds as plain numbers, so rates without a B constant can be read too.
    termios2 t{};
    if (::ioctl(master_, TCGETS2, &t) != 0) throw std::runtime_error("cannot read the line settings");
    LineSettings s;
    s.inputSpeed = t.c_ispeed;
    s.outputSpeed = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    // PARODD counts only while PARENB is on.
    s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    s.parityChecked = (t.c_iflag & INPCK) != 0;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.rtsCts = (t.c_cflag & CRTSCTS) != 0;
    s.xonXoff = (t.c_iflag & (IXON | IXOFF)) != 0;
    // Raw needs all of these off; flow control by IXON is not part of it and shows in xonXoff.
    s.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
            (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT)) == 0;
    s.receiverOn = (t.c_cflag & CREAD) != 0;
    s.ignoresModem = (t.c_cflag & CLOCAL) != 0;
    s.minBytes = t.c_cc[VMIN];
    s.readTime = t.c_cc[VTIME];
    return s;
}

LineSettings ConfiguredLineSettings(unsigned baud)
{
    // Parity checking and both kinds of flow control are not set here and keep the defaults of
    // LineSettings.
    LineSettings s;
    s.inputSpeed = s.outputSpeed = baud;
    s.dataBits = 8;
    s.parity = 'N';
    s.stopBits = 1;
    s.raw = true;
    s.receiverOn = true;
    s.ignoresModem = true;
    s.minBytes = 1;
    s.readTime = 0;
    return s;
}

std::ostream& operator<<(std::ostream& out, const LineSettings& s)
{
    // Starts like "9600/9600 baud, 8N1" and always says raw or cooked; the other flags appear only
    // when they differ from a plain line.
    return out << s.inputSpeed << "/" << s.outputSpeed << " baud, " << s.dataBits << s.parity << s.stopBits
               << (s.parityChecked ? ", parity checked" : "") << (s.rtsCts ? ", RTS/CTS" : "")
               << (s.xonXoff ? ", XON/XOFF" : "") << (s.raw ? ", raw" : ", cooked")
               << (s.receiverOn ? "" : ", receiver off") << (s.ignoresModem ? "" : ", modem lines watched")
               << ", VMIN " << s.minBytes << ", VTIME " << s.readTime;
}
