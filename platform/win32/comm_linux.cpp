// The device side of a serial port on Linux: names, exclusive open, line settings through
// termios2 (any speed, with BOTHER), modem lines, and the I/O thread.
#include <algorithm>
#include <asm/termbits.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/posix/thread_name.h"
#include "platform/win32/internal/comm_port.h"
#include "platform/win32/internal/dos_device_table.h"
#include "platform/win32/terminal_device.h"

namespace win32 {
namespace {

// A name defined with DefineDosDeviceA: its path. "COMn" (any letter case, n from 1 to 256): the
// link ports/COMn in the current folder when it exists, else the n-th built-in serial port.
bool DevicePath(const char* name, std::string& path)
{
    const std::string text(name);
    if (DefinedDevicePath(text, path)) return true;
    if (text.size() < 4 || text.size() > 6) return false;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
    if (text[3] == '0') return false;
    int number = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        number = number * 10 + (text[i] - '0');
    }
    if (number < 1 || number > 256) return false;
    const std::string link = "ports/COM" + std::to_string(number);
    struct stat info {};
    path = sys::Lstat(link.c_str(), &info) == 0 ? link : "/dev/ttyS" + std::to_string(number - 1);
    return true;
}

bool NoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

tcflag_t SizeFlag(BYTE byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// What this layer cannot do is refused, not ignored: ERROR_NOT_SUPPORTED or ERROR_INVALID_PARAMETER.
DWORD CheckSettings(const DCB& dcb)
{
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > EVENPARITY ||
        (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS))
        return ERROR_INVALID_PARAMETER;
    if (dcb.fOutxDsrFlow || dcb.fDsrSensitivity || dcb.fDtrControl > DTR_CONTROL_ENABLE ||
        dcb.fRtsControl > RTS_CONTROL_HANDSHAKE || dcb.fNull || dcb.fErrorChar || dcb.fAbortOnError)
        return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

// A driver that cannot reach a speed may pick a near one; more than 3% off counts as refused.
bool SpeedTaken(speed_t asked, speed_t got)
{
    const double ratio = static_cast<double>(got) / static_cast<double>(asked);
    return ratio > 0.97 && ratio < 1.03;
}

}  // namespace

std::shared_ptr<CommPort> CommPort::Open(const char* name)
{
    std::string path;
    if (!DevicePath(name, path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Looked at before it is opened: opening a device that is no serial line can have effects of
    // its own (a watchdog starts counting).
    const TerminalCheck check = CheckTerminalDevice(path);
    if (check.kind == TerminalCheck::Missing) {
        SetLastError(sys::ErrorFromErrno(check.error));
        return nullptr;
    }
    if (check.kind == TerminalCheck::NotTerminal) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    sys::FileDescriptor device(sys::Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (device.get() < 0) {
        // A built-in port without its hardware opens with EIO: that is a missing device too.
        SetLastError(errno == EIO ? ERROR_FILE_NOT_FOUND : sys::ErrorFromErrno(errno));
        return nullptr;
    }
    termios2 settings{};
    if (sys::Ioctl(device.get(), TCGETS2, &settings) < 0) {
        SetLastError(errno == ENOTTY || errno == EINVAL ? ERROR_NOT_SUPPORTED : sys::ErrorFromErrno(errno));
        return nullptr;
    }
    // TIOCEXCL keeps other users out, but not root; the lock keeps out everyone who asks for it.
    if (sys::Flock(device.get(), LOCK_EX | LOCK_NB) < 0) {
        SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : sys::ErrorFromErrno(errno));
        return nullptr;
    }
    if (sys::Ioctl(device.get(), TIOCEXCL, nullptr) < 0) {
        SetLastError(sys::ErrorFromErrno(errno));
        return nullptr;
    }
    int lines = 0;
    const bool hasModemLines = sys::Ioctl(device.get(), TIOCMGET, &lines) == 0;
    sys::FileDescriptor wake(sys::Eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        SetLastError(sys::ErrorFromErrno(errno));
        return nullptr;
    }
    auto port = std::make_shared<CommPort>(std::move(device), std::move(wake), hasModemLines);
    port->modemLines_ = lines;
    try {
        port->io_ = std::thread(&CommPort::IoThread, port.get());
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return port;
}

CommPort::CommPort(sys::FileDescriptor device, sys::FileDescriptor wake, bool hasModemLines)
    : Object(Kind::Port), device_(std::move(device)), wake_(std::move(wake)), hasModemLines_(hasModemLines)
{
}

CommPort::~CommPort()
{
    if (io_.joinable()) OnClose();
    sys::Ioctl(device_.get(), TIOCNXCL, nullptr);
    // Closing the device releases the lock.
}

void CommPort::OnClose()
{
    {
        std::lock_guard lock(KernelLock());
        stopping_ = true;
        Wake();
    }
    if (io_.joinable()) io_.join();
    std::lock_guard lock(KernelLock());
    Abort();
}

void CommPort::Wake()
{
    const std::uint64_t one = 1;
    sys::Write(wake_.get(), &one, sizeof one);
}

bool CommPort::ApplySettings(const DCB& dcb)
{
    if (const DWORD refused = CheckSettings(dcb); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return false;
    }
    const int fd = device_.get();
    termios2 previous{};
    if (sys::Ioctl(fd, TCGETS2, &previous) < 0) {
        SetLastError(sys::ErrorFromErrno(errno));
        return false;
    }
    termios2 t = previous;
    // Raw bytes: no translation, no echo, no signals; a read needs one byte.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    if (dcb.fParity && dcb.Parity != NOPARITY) t.c_iflag |= INPCK;
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    t.c_cflag |= SizeFlag(dcb.ByteSize) | CREAD | CLOCAL | HUPCL | BOTHER;
    if (dcb.Parity != NOPARITY) t.c_cflag |= PARENB;
    if (dcb.Parity == ODDPARITY) t.c_cflag |= PARODD;
    if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    t.c_ispeed = dcb.BaudRate;
    t.c_ospeed = dcb.BaudRate;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (sys::Ioctl(fd, TCSETS2, &t) < 0) {
        SetLastError(sys::ErrorFromErrno(errno));
        return false;
    }
    termios2 applied{};
    if (sys::Ioctl(fd, TCGETS2, &applied) < 0 || !SpeedTaken(dcb.BaudRate, applied.c_ospeed)) {
        sys::Ioctl(fd, TCSETS2, &previous);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    {
        std::lock_guard lock(KernelLock());
        gatherWindow_ = GatherWindow(dcb.BaudRate);
    }
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (sys::Ioctl(fd, dcb.fDtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr) < 0 && !NoModemLines(errno)) {
        SetLastError(sys::ErrorFromErrno(errno));
        return false;
    }
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE &&
        sys::Ioctl(fd, dcb.fRtsControl == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &rts) < 0 && !NoModemLines(errno)) {
        SetLastError(sys::ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool CommPort::ReadModemStatus(DWORD& status)
{
    status = 0;
    int lines = 0;
    if (sys::Ioctl(device_.get(), TIOCMGET, &lines) < 0) {
        if (NoModemLines(errno)) return true;
        SetLastError(sys::ErrorFromErrno(errno));
        return false;
    }
    if (lines & TIOCM_CTS) status |= MS_CTS_ON;
    if (lines & TIOCM_DSR) status |= MS_DSR_ON;
    if (lines & TIOCM_RI) status |= MS_RING_ON;
    if (lines & TIOCM_CD) status |= MS_RLSD_ON;
    return true;
}

void CommPort::IoThread()
{
    // The modem lines have no readiness to poll for: they are sampled while events are watched.
    constexpr int kModemSampleMs = 20;
    posix::NameThisThread("serial-io");
    std::uint8_t buffer[kReadChunk];
    std::unique_lock lock(KernelLock());
    for (;;) {
        if (stopping_) return;
        // A window timed by the reader is ended there (RunDue).
        if (gathering_ && failure_ == 0 && !readerTimes_ && Clock::now() >= gatherEnd_) {
            gathering_ = false;
            // What came during the window; bytes taken here start the next window, so a steady
            // trickle is read on a timer, without a wake-up for each chunk in between.
            atWindowEnd_ = true;
            ReadDevice(lock, buffer);
            atWindowEnd_ = false;
            EndGathering();
            // The next poll is planned under the same lock: the event thread woken above does not
            // find the lock taken again at once and sleep on it.
            continue;
        }

        short events = 0;
        int timeout = -1;
        // While the I/O thread gathers, what trickles in waits in the device's buffer until the
        // window has passed: one wake-up a window instead of one a chunk.
        if (WantsInput() && !gathering_) events |= POLLIN;
        else if (!WantsInput() && failure_ == 0) ioWaitsForRoom_ = true;
        if (write_.overlapped && failure_ == 0) events |= POLLOUT;
        const bool sampleModem = hasModemLines_ && (mask_ & kModemEvents) && failure_ == 0;
        if (sampleModem) timeout = kModemSampleMs;
        if (gathering_ && failure_ == 0 && !readerTimes_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(gatherEnd_ - Clock::now()).count();
            const int gatherMs = static_cast<int>(std::clamp<long long>(left, 0, 1000));
            timeout = timeout < 0 ? gatherMs : std::min(timeout, gatherMs);
        }
        lock.unlock();

        pollfd fds[2] = {{device_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
        // After a failure only the wake-up is watched: the device would report its hang-up forever.
        // So too while the reader times the window: it reads the device, and finds a hang-up then.
        if (events == 0 && timeout < 0) fds[0].fd = -1;
        if (sys::Poll(fds, 2, timeout) < 0) {
            const int error = errno;
            lock.lock();
            Fail(sys::ErrorFromErrno(error));
            continue;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            sys::Read(wake_.get(), &count, sizeof count);
        }
        const short got = fds[0].revents;
        lock.lock();
        if (got & POLLIN) {
            ReadDevice(lock, buffer);
        } else if (got & (POLLHUP | POLLERR)) {
            // What the device still holds comes first; a hung-up line then reads as its end.
            if (ReadDevice(lock, buffer) == 0) Fail(ERROR_DEVICE_NOT_CONNECTED);
        } else if (got & POLLNVAL) {
            Fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        if (got & POLLOUT || sampleModem) {
            lock.unlock();
            if (got & POLLOUT) WriteDevice();
            if (sampleModem) PollModemLines();
            lock.lock();
        }
    }
}

std::size_t CommPort::ReadDevice(std::unique_lock<std::mutex>& lock, std::uint8_t (&buffer)[kReadChunk])
{
    ioReading_ = true;
    lock.unlock();
    const ssize_t count = sys::Read(device_.get(), buffer, sizeof buffer);
    const int error = errno;
    lock.lock();
    ioReading_ = false;
    return Received(buffer, count, error);
}

std::size_t CommPort::ReadDeviceHeld()
{
    std::uint8_t buffer[kReadChunk];
    std::size_t total = 0;
    while (WantsInput()) {
        const ssize_t count = sys::Read(device_.get(), buffer, sizeof buffer);
        const std::size_t got = Received(buffer, count, errno);
        total += got;
        if (got < sizeof buffer) break;
    }
    return total;
}

std::size_t CommPort::Received(const std::uint8_t* buffer, ssize_t count, int error)
{
    if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return 0;
    if (count > 0) {
        Deliver(buffer, static_cast<std::size_t>(count));
        return static_cast<std::size_t>(count);
    }
    if (count == 0 || error == EIO) {
        // A hung-up terminal reads as end of file; a pseudo-terminal whose other side closed, as EIO.
        Fail(ERROR_DEVICE_NOT_CONNECTED);
    } else {
        Fail(sys::ErrorFromErrno(error));
    }
    return 0;
}

void CommPort::WriteDevice()
{
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    {
        std::lock_guard lock(KernelLock());
        if (!write_.overlapped) return;
        bytes = write_.buffer + write_.done;
        count = write_.count - write_.done;
    }
    const ssize_t written = sys::Write(device_.get(), bytes, count);
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    std::lock_guard lock(KernelLock());
    if (written < 0) {
        Fail(errno == EIO ? ERROR_DEVICE_NOT_CONNECTED : sys::ErrorFromErrno(errno));
        return;
    }
    write_.done += static_cast<DWORD>(written);
    if (write_.done == write_.count) {
        OVERLAPPED* overlapped = write_.overlapped;
        const DWORD done = write_.done;
        write_ = {};
        Complete(overlapped, ERROR_SUCCESS, done);
    }
}

void CommPort::PollModemLines()
{
    int lines = 0;
    if (sys::Ioctl(device_.get(), TIOCMGET, &lines) < 0) return;
    std::lock_guard lock(KernelLock());
    const int changed = lines ^ modemLines_;
    modemLines_ = lines;
    DWORD events = 0;
    if (changed & TIOCM_RI) events |= EV_RING;
    if (changed & TIOCM_CD) events |= EV_RLSD;
    if (events) AddModemEvents(events);
}

}  // namespace win32

DWORD QueryDosDeviceA(LPCSTR deviceName, char* targetPath, DWORD max)
{
    std::string path;
    if (!deviceName || !win32::DevicePath(deviceName, path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string text = path + '\0';
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        text += real;
        text += '\0';
        std::free(real);
    }
    text += '\0';
    if (!targetPath || text.size() > max) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(targetPath, text.size());
    return static_cast<DWORD>(text.size());
}
