// The serial API of the win32 layer over pseudo-terminals: names, exclusive open, line settings,
// overlapped reads and writes, hang-ups, and errors that keep their cause.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/win32/comm.h"
#include "platform/win32/internal/comm_port.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/internal/syscall.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
// Upper limit for waits that are expected to succeed: a broken one fails after ten seconds instead
// of hanging the run.
constexpr DWORD kTestLimitMs = 10000;

// The overlapped flag is what lets a read or write return ERROR_IO_PENDING and finish later
// through its event.
HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// The settings the program asks for: 8N1, DTR and RTS raised, no flow control.
DCB LineDcb(DWORD baud)
{
    // Zeroed first, so flow control, parity checking and the other flags are off unless a test
    // turns them on; each test then changes only the fields it is about.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonChar = 0x13;
    dcb.XoffChar = 0x19;
    return dcb;
}

// An OVERLAPPED with its own manual-reset event. The event stays signalled after a completion, so
// a record used again needs ResetEvent first, and the object must outlive the operation that was
// started with it.
struct Overlapped {
    Overlapped() { record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(record.hEvent); }
    // A limit of 0 only polls, which is how the tests tell "still pending" from "completed at
    // once".
    bool Done(DWORD limitMs = kTestLimitMs) const { return WaitForSingleObject(record.hEvent, limitMs) == WAIT_OBJECT_0; }
    OVERLAPPED record{};
};

// Each test gets a fresh folder and a pseudo-terminal reached as COM1. TearDown runs before the
// members are destroyed, so the port is closed while its device and folder still exist.
class Win32Comm : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after a failed assertion too. The hook goes first, so that closing the port meets
        // no injected error and the next test starts without one.
        win32::sys::SetHook(nullptr);
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    void OpenConfigured(DWORD baud = 9600)
    {
        port = OpenPort("COM1");
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        DCB dcb = LineDcb(baud);
        ASSERT_TRUE(SetCommState(port, &dcb));
        // All-zero timeouts set no time limit: a read with no bytes waiting stays pending until
        // one arrives, which the pending-read tests depend on.
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    }

    RunFolder folder{false};
    PtyDevice device;
    // INVALID_HANDLE_VALUE means there is nothing for TearDown to close; a test that closes the
    // port itself must put this value back or store a new handle.
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(Win32Comm, APortIsOpenedExclusively)
{
    // Opened in lower case and then tried in upper case: both spellings must count as the same
    // port for the second open to be refused.
    port = OpenPort("com1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ASSERT_TRUE(CloseHandle(port));
    port = OpenPort("COM1");
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << "closing released the port";
}

std::atomic<int> opens{0};

// A hook sees the system calls of the layer. Returning 0 lets the call go ahead, and an errno
// value makes it fail with that error, so this one only counts.
int CountOpens(win32::sys::Call call, int, unsigned long)
{
    if (call == win32::sys::Call::Open) ++opens;
    return 0;
}

// What a name leads to is looked at first: anything but a terminal device is refused without
// being opened (opening some devices has effects of its own).
TEST_F(Win32Comm, NamesThatLeadToNoSerialDeviceAreRefusedUnopenedWithTheirCause)
{
    fs::create_symlink("/nonexistent/ttyUSB9", "ports/COM2");
    folder.WriteFile("plain.txt", "not a device");
    fs::create_symlink(folder.Path() + "/plain.txt", "ports/COM3");
    fs::create_symlink("/dev/null", "ports/COM4");
    fs::create_symlink("/dev/zero", "ports/COM5");
    fs::create_symlink(folder.Path(), "ports/COM6");
    // The pipe is made by a relative name and linked by the folder's path; the two agree because
    // the run folder is the working directory, where ports/ is found too.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_symlink(folder.Path() + "/pipe", "ports/COM7");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.Path() + "/socket";
    // Strictly smaller, because copy() writes no terminator: the zeroed address must keep at least
    // one zero byte after the path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(socketPath, "ports/COM8");
    struct Case {
        const char* name;
        const char* port;
        DWORD error;
    } const cases[] = {
        {"a link to a missing device", "COM2", ERROR_FILE_NOT_FOUND},
        {"no link and no such built-in port", "COM200", ERROR_FILE_NOT_FOUND},
        {"a link to a plain file", "COM3", ERROR_NOT_SUPPORTED},
        {"a link to /dev/null", "COM4", ERROR_NOT_SUPPORTED},
        {"a link to /dev/zero", "COM5", ERROR_NOT_SUPPORTED},
        {"a link to a folder", "COM6", ERROR_NOT_SUPPORTED},
        {"a link to a named pipe", "COM7", ERROR_NOT_SUPPORTED},
        {"a link to a socket", "COM8", ERROR_NOT_SUPPORTED},
        {"not a port name", "LPT1", ERROR_FILE_NOT_FOUND},
        {"port zero", "COM0", ERROR_FILE_NOT_FOUND},
        {"a path", "../COM1", ERROR_FILE_NOT_FOUND},
    };
    // Set only now, with the links in place; the count is put back to 0 for each row, so a row
    // answers only for its own opens.
    win32::sys::SetHook(&CountOpens);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opens = 0;
        EXPECT_EQ(OpenPort(c.port), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(opens.load(), 0) << "refused before it was opened";
    }
    ::close(listener);
    opens = 0;
    // The counter-check: with the same hook a real terminal is opened exactly once, which shows
    // that the zeros above come from refusals and not from a hook that counts nothing.
    port = OpenPort("COM1");
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << "a pseudo-terminal is a terminal device";
    EXPECT_EQ(opens.load(), 1);
}

// Where a name leads: the path it opens, then the device behind it.
TEST_F(Win32Comm, QueryDosDeviceTellsWhereAPortNameLeads)
{
    fs::create_symlink("/dev/null", "ports/COM4");
    fs::create_symlink("/nonexistent/ttyUSB9", "ports/COM2");
    // Builds the string from the stored length, not up to the first zero, because the answer holds
    // several zero-terminated strings. A failed query stores 0 characters and gives an empty
    // string.
    const auto query = [](const char* name) {
        char buffer[512];
        const DWORD stored = QueryDosDeviceA(name, buffer, sizeof buffer);
        return std::string(buffer, stored);
    };
    // The answer is a list: each entry ends in a zero and one more zero ends the list, hence two
    // at the end.
    EXPECT_EQ(query("COM1"), "ports/COM1" + std::string(1, '\0') + device.Path() + std::string(2, '\0'));
    // The length is given because a plain literal would stop at its first zero: 10 characters and
    // a zero, 9 and a zero, then the closing zero make 22.
    EXPECT_EQ(query("com4"), std::string("ports/COM4\0/dev/null\0\0", 22));
    EXPECT_EQ(query("COM2"), std::string("ports/COM2\0\0", 12)) << "a missing device is left out";
    // COM3 leads to ttyS2, one number lower. Only the first entry, 10 characters and its zero, is
    // compared, since what follows depends on the machine's own devices.
    EXPECT_EQ(query("COM3").substr(0, 11), std::string("/dev/ttyS2\0", 11)) << "without a link, the built-in port";
    EXPECT_EQ(query("LPT1"), "");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Too small for even the first entry: the call must store nothing and say so, not return a
    // cut-off list.
    char small[4];
    EXPECT_EQ(QueryDosDeviceA("COM1", small, sizeof small), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

std::atomic<int> openErrno{0};

// Fails only the open, with the errno the test has chosen; other calls go through.
int FailOpen(win32::sys::Call call, int, unsigned long)
{
    return call == win32::sys::Call::Open ? openErrno.load() : 0;
}

// What the device node says is kept, so that the user can be told what to do about it.
TEST_F(Win32Comm, OpenFailuresKeepTheirCause)
{
    struct Case {
        const char* name;
        int error;
        DWORD expected;
    } const cases[] = {
        {"permission denied", EACCES, ERROR_ACCESS_DENIED},
        {"not permitted", EPERM, ERROR_ACCESS_DENIED},
        {"busy", EBUSY, ERROR_SHARING_VIOLATION},
        {"no such file", ENOENT, ERROR_FILE_NOT_FOUND},
        {"no such device", ENXIO, ERROR_FILE_NOT_FOUND},
        {"built-in port without hardware", EIO, ERROR_FILE_NOT_FOUND},
    };
    // COM1 leads to a working device in each row, so the injected errno alone decides the result.
    // Six errno values come down to three codes: no access, in use, and not there.
    win32::sys::SetHook(&FailOpen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openErrno = c.error;
        EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.expected);
    }
}

TEST_F(Win32Comm, EveryListedSpeedIsSetAsAsked)
{
    OpenConfigured();
    // Linux has no Bnnn constant for 7200 and 14400, so those two fail if speeds are looked up
    // among the constants alone. The result is read from the device, not from what the layer says
    // it set.
    for (DWORD baud : {2400u, 4800u, 7200u, 9600u, 14400u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(baud);
        DCB dcb = LineDcb(baud);
        ASSERT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
        EXPECT_EQ(device.Settings(), ConfiguredLineSettings(baud));
    }
}

// Bad speed, data bits, parity or stop bits give ERROR_INVALID_PARAMETER; the flow control and
// zero-dropping options give ERROR_NOT_SUPPORTED.
TEST_F(Win32Comm, SettingsTheLayerCannotMakeAreRefusedAndChangeNothing)
{
    OpenConfigured(19200);
    struct Case {
        const char* name;
        void (*change)(DCB&);
        DWORD error;
    } const cases[] = {
        {"speed 0", [](DCB& d) { d.BaudRate = 0; }, ERROR_INVALID_PARAMETER},
        {"nine data bits", [](DCB& d) { d.ByteSize = 9; }, ERROR_INVALID_PARAMETER},
        {"mark parity", [](DCB& d) { d.Parity = 3; }, ERROR_INVALID_PARAMETER},
        {"one and a half stop bits", [](DCB& d) { d.StopBits = 1; }, ERROR_INVALID_PARAMETER},
        {"DSR flow control", [](DCB& d) { d.fOutxDsrFlow = 1; }, ERROR_NOT_SUPPORTED},
        {"DTR handshake", [](DCB& d) { d.fDtrControl = 2; }, ERROR_NOT_SUPPORTED},
        {"dropping zero bytes", [](DCB& d) { d.fNull = 1; }, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for 9600 while the line runs at 19200, so in the rows that leave the speed alone,
        // settings applied before the refusal would show as 9600 on the device.
        DCB dcb = LineDcb(9600);
        c.change(dcb);
        EXPECT_FALSE(SetCommState(port, &dcb));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(device.Settings().outputSpeed, 19200u);
    }
}

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so those two are not
// looked at here; the rest of the settings it keeps as set.
TEST_F(Win32Comm, OtherLineSettingsReachTheDevice)
{
    OpenConfigured();
    DCB dcb = LineDcb(4800);
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fParity = 1;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = 1;
    ASSERT_TRUE(SetCommState(port, &dcb));
    LineSettings s = device.Settings();
    EXPECT_TRUE(s.parityChecked);
    EXPECT_EQ(s.stopBits, 2);
    EXPECT_TRUE(s.rtsCts);
    EXPECT_TRUE(s.xonXoff);

    // Starts again from the plain settings, so that a second call must clear what the first one
    // set: two stop bits and both kinds of flow control have to go.
    dcb = LineDcb(4800);
    dcb.Parity = ODDPARITY;
    ASSERT_TRUE(SetCommState(port, &dcb));
    s = device.Settings();
    EXPECT_FALSE(s.parityChecked) << "parity is checked only when fParity asks for it";
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_FALSE(s.rtsCts);
    EXPECT_FALSE(s.xonXoff);
}

TEST_F(Win32Comm, AReadPendsUntilItsByteArrives)
{
    OpenConfigured();
    Overlapped read;
    char byte = 0;
    // From here until the event is signalled the layer may still write to byte and read, so both
    // must stay in scope.
    EXPECT_FALSE(ReadFile(port, &byte, 1, nullptr, &read.record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(read.Done(0));
    DWORD count = 99;
    // With FALSE as its last argument the call does not wait: an unfinished read is reported as
    // ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(port, &read.record, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    device.Send("x");
    ASSERT_TRUE(read.Done());
    ASSERT_TRUE(GetOverlappedResult(port, &read.record, &count, FALSE));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 'x');
}

// Bytes that wait in the input queue complete a read at once, in order, none lost.
TEST_F(Win32Comm, WaitingBytesCompleteReadsAtOnceInOrder)
{
    OpenConfigured();
    std::string sent;
    // Runs through 90 printable characters from '!' to 'z', so a repeat is 90 bytes away and a
    // lost or swapped byte shows in the comparison.
    for (int i = 0; i < 200; ++i) sent += static_cast<char>('!' + i % 90);
    device.Send(sent);

    Overlapped read;
    std::string got;
    int atOnce = 0;
    while (got.size() < sent.size()) {
        char byte = 0;
        // The event is manual-reset: left signalled by the read before, it would make Done() true
        // for a read that is still pending.
        ResetEvent(read.record.hEvent);
        if (ReadFile(port, &byte, 1, nullptr, &read.record)) {
            ++atOnce;
            EXPECT_TRUE(read.Done(0)) << "a read done at once signals its event all the same";
        } else {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        }
        ASSERT_TRUE(read.Done());
        DWORD count = 0;
        ASSERT_TRUE(GetOverlappedResult(port, &read.record, &count, FALSE));
        ASSERT_EQ(count, 1u);
        got += byte;
    }
    EXPECT_EQ(got, sent);
    // How many reads complete at once depends on when the bytes reach the port, so one is enough;
    // the first may well pend.
    EXPECT_GT(atOnce, 0);
}

TEST_F(Win32Comm, AHangUpFailsThePendingReadAndTheNextOnes)
{
    OpenConfigured();
    Overlapped read;
    char byte = 0;
    ASSERT_FALSE(ReadFile(port, &byte, 1, nullptr, &read.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    // The handle stays open through a hang-up. The pending read is completed with an error, not
    // left waiting, and a later read is refused at once with the same cause, so no event is waited
    // for.
    device.HangUp();
    ASSERT_TRUE(read.Done());
    DWORD count = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &read.record, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(ReadFile(port, &byte, 1, nullptr, &read.record));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

// Atomic because the read attempts come from another thread while the test waits and compares the
// count.
std::atomic<int> readAttempts{0};

int CountReads(win32::sys::Call call, int, unsigned long)
{
    if (call == win32::sys::Call::Read) ++readAttempts;
    return 0;
}

// Bytes the port has taken from the line are delivered before the hang-up is reported, also while
// they are being gathered for a pending read. (What the line itself still held goes with the
// hang-up.)
TEST_F(Win32Comm, BytesTakenBeforeAHangUpAreDeliveredFirst)
{
    OpenConfigured(115200);
    // A second look at the line, to see when the port has taken the bytes from it.
    const int watcher = ::open(device.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    // FIONREAD tells how many bytes wait on the line without taking them. A failed call gives -1,
    // which can never pass for an empty line.
    const auto unread = [watcher] {
        int count = -1;
        return ::ioctl(watcher, FIONREAD, &count) == 0 ? count : -1;
    };
    Overlapped read;
    char byte = 0;
    // The read must be pending before the bytes are sent, so that the hang-up falls while they are
    // being gathered for it.
    ASSERT_FALSE(ReadFile(port, &byte, 1, nullptr, &read.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    win32::sys::SetHook(&CountReads);
    const int before = readAttempts;
    device.Send("12,34V");
    // Both halves are needed: the line is also empty before the bytes arrive, and a read attempt
    // alone does not show that all of them were taken.
    const bool taken = WaitUntil([&] { return readAttempts > before && unread() == 0; });
    device.HangUp();
    win32::sys::SetHook(nullptr);
    ::close(watcher);
    // Checked only after the hang-up, the hook's removal and the watcher's close, since a failed
    // assertion returns at once and would skip them.
    ASSERT_TRUE(taken);

    std::string got;
    DWORD count = 0;
    // One byte a turn: the read pending since before the send yields '1', five more follow, and
    // the seventh read fails either at once or through its result. Both ways out leave the cause
    // in GetLastError for the check below.
    for (;;) {
        ASSERT_TRUE(read.Done());
        if (!GetOverlappedResult(port, &read.record, &count, FALSE)) break;
        got.append(&byte, count);
        ResetEvent(read.record.hEvent);
        if (ReadFile(port, &byte, 1, nullptr, &read.record)) continue;
        if (GetLastError() != ERROR_IO_PENDING) break;
    }
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(got, "12,34V");
}

TEST_F(Win32Comm, ClosingThePortAbortsWhatIsPending)
{
    OpenConfigured();
    // A mask has to be set first, since WaitCommEvent is refused while it is empty.
    ASSERT_TRUE(SetCommMask(port, EV_RING | EV_RLSD));
    Overlapped read;
    Overlapped modem;
    char byte = 0;
    DWORD events = 0;
    ASSERT_FALSE(ReadFile(port, &byte, 1, nullptr, &read.record));
    ASSERT_FALSE(WaitCommEvent(port, &events, &modem.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(read.Done());
    ASSERT_TRUE(modem.Done());
    // Read from the record itself because the handle is gone: GetOverlappedResult on a closed port
    // answers ERROR_INVALID_HANDLE.
    EXPECT_EQ(read.record.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(modem.record.Internal, ERROR_OPERATION_ABORTED);
}

// Shared between the test and its reading thread. The port is a copy of the handle, so the thread
// still holds the old value after the test has closed it. It lives on the test's stack, so the
// thread must end before the test does.
struct ReadingElsewhere {
    HANDLE port;
    HANDLE done;  // manual-reset event of the reads
    HANDLE go;
    std::atomic<bool> readAtOnce{false};
    std::atomic<bool> readRefused{false};
    std::atomic<bool> resultRefused{false};
};

unsigned ReadAgainAfterClose(void* argument)
{
    auto* r = static_cast<ReadingElsewhere*>(argument);
    OVERLAPPED record{};
    record.hEvent = r->done;
    char byte = 0;
    DWORD count = 0;
    // The first read waits for the bytes; the second finds them waiting and takes one at once.
    if (!ReadFile(r->port, &byte, 1, nullptr, &record) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(r->done, kTestLimitMs);
    // Clears the first read's completion before the event serves the second one.
    ResetEvent(r->done);
    r->readAtOnce = ReadFile(r->port, &byte, 1, nullptr, &record) && GetOverlappedResult(r->port, &record, &count, FALSE);
    // Holds the thread until the port has been closed; the reads after it must be made on a handle
    // this thread has already used with success.
    WaitForSingleObject(r->go, INFINITE);
    // Cleared so that ERROR_INVALID_HANDLE can only come from the call that follows.
    SetLastError(0);
    r->readRefused = !ReadFile(r->port, &byte, 1, nullptr, &record) && GetLastError() == ERROR_INVALID_HANDLE;
    SetLastError(0);
    r->resultRefused = !GetOverlappedResult(r->port, &record, &count, FALSE) && GetLastError() == ERROR_INVALID_HANDLE;
    return 0;
}

// A read that finds its bytes waiting takes them without the lock, from a port its thread knows
// already; a port closed on another thread is refused all the same, though bytes still wait in it.
TEST_F(Win32Comm, APortClosedOnOneThreadIsRefusedOnAnotherThatReadFromIt)
{
    OpenConfigured();
    // Two of the 100 bytes are taken before the close, so the refused read cannot be put down to
    // an empty queue.
    device.Send(std::string(100, 'x'));
    ReadingElsewhere r{port, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ReadAgainAfterClose, &r, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    // Kept and checked later: an assertion here would return with the thread still waiting for go
    // and using r.
    const bool read = WaitUntil([&] { return r.readAtOnce.load(); });
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    // Only after the close, or the thread could read from a port that is still open.
    SetEvent(r.go);
    ASSERT_EQ(WaitForSingleObject(thread, kTestLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(read) << "the second read did not complete at once";
    EXPECT_TRUE(r.readRefused) << "a read reached the closed port";
    EXPECT_TRUE(r.resultRefused);
    for (HANDLE h : {thread, r.done, r.go}) CloseHandle(h);
    // The device is free again once the port's handle is closed and its last reader has moved on.
    port = OpenPort("COM1");
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
}

// The input queue is a ring that grows: what goes in comes out once and in order, across the
// ring's end and across a growth while it wraps.
TEST(InputQueue, KeepsEveryByteInOrderAcrossWrapsAndGrowth)
{
    struct Case {
        const char* name;
        std::size_t addChunk;
        std::size_t takeChunk;
        std::size_t keepWaiting;  // bytes left in the queue before each take
        std::size_t total;
    };
    const Case cases[] = {
        {"one byte at a time", 1, 1, 0, 40000},
        {"chunks wrap the ring", 4096, 1000, 3000, 200000},
        {"a chunk larger than the ring", 50000, 7, 0, 100000},
        {"growth while wrapped", 3000, 500, 60000, 300000},
    };
    // Byte n has the value n * 7 % 251, so byte 40 is 29. As 251 is prime, the pattern never lines
    // up with a ring whose size is a power of two, and bytes shifted by such a size are noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::InputQueue queue;
        std::mutex take;
        std::vector<std::uint8_t> chunk(c.addChunk);
        std::vector<std::uint8_t> out(c.takeChunk);
        std::size_t added = 0, taken = 0;
        while (taken < c.total) {
            if (added < c.total) {
                for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(added++ * 7 % 251);
                queue.Add(chunk.data(), chunk.size(), take);
            }
            ASSERT_EQ(queue.size(), added - taken);
            // Takes down to keepWaiting while more is to come, then down to nothing. With chunks
            // of 4096, takes of 1000 and 3000 kept, the first round goes 4096, 3096, 2096; the
            // next starts from 6192, so the data moves round the ring.
            while (queue.size() > (added < c.total ? c.keepWaiting : 0)) {
                // The last take may be short: 50000 bytes in sevens leave 6.
                const std::size_t count = std::min(out.size(), queue.size());
                queue.Take(out.data(), count);
                for (std::size_t i = 0; i < count; ++i, ++taken)
                    ASSERT_EQ(out[i], static_cast<std::uint8_t>(taken * 7 % 251)) << "byte " << taken;
            }
        }
        EXPECT_TRUE(queue.empty());
    }
}

TEST_F(Win32Comm, AWriteReachesTheDevice)
{
    OpenConfigured();
    Overlapped write;
    const char text[] = "hello, meter";
    // A write may finish at once or pend; the event and the result are read the same way for both.
    if (!WriteFile(port, text, sizeof text - 1, nullptr, &write.record)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ASSERT_TRUE(write.Done());
    DWORD count = 0;
    ASSERT_TRUE(GetOverlappedResult(port, &write.record, &count, FALSE));
    // The 12 characters without the literal's closing zero, which must not be sent.
    EXPECT_EQ(count, sizeof text - 1);
    EXPECT_EQ(device.Receive(sizeof text - 1), text);
}

// A pseudo-terminal has no modem lines: no status bit is on and no modem event comes.
TEST_F(Win32Comm, ModemEventsAndStatusOfALineWithoutModemLines)
{
    OpenConfigured();
    // Starts with bits on, so the 0 checked below must have been written by the call; events
    // starts the same way.
    DWORD status = 0xFF;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);

    Overlapped modem;
    DWORD events = 0xFF;
    EXPECT_FALSE(WaitCommEvent(port, &events, &modem.record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "nothing to wait for with an empty mask";
    EXPECT_FALSE(SetCommMask(port, 0x1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    ASSERT_TRUE(SetCommMask(port, EV_RING | EV_RLSD));
    EXPECT_FALSE(WaitCommEvent(port, &events, &modem.record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(modem.Done(0));
    ASSERT_TRUE(SetCommMask(port, 0));  // ends the pending wait with no events
    ASSERT_TRUE(modem.Done());
    DWORD count = 0;
    // A wait ended by a new mask counts as a success with no events, unlike one ended by closing
    // the port, which is aborted.
    EXPECT_TRUE(GetOverlappedResult(port, &modem.record, &count, FALSE));
    EXPECT_EQ(events, 0u);
}

// Gathering never lets more than 2 KiB wait in the device's buffer (the kernel's terminal
// buffer holds 4 KiB, and a line without flow control loses what does not fit).
TEST(GatherWindow, StaysWithinTheLinesBuffer)
{
    using std::chrono::microseconds;
    // The window is 100 ms until that would exceed the limit. At ten bits a byte, 204800 baud
    // brings 20480 bytes a second, exactly 2048 in 100 ms; at 512000 the same 2048 take 40 ms.
    // Fractions are cut, so 921600 stays just below the limit, and speed 0 must not divide by
    // zero.
    struct Case {
        DWORD baud;
        microseconds window;
    } const cases[] = {
        {0, microseconds(100000)},      {2400, microseconds(100000)},  {115200, microseconds(100000)},
        {204800, microseconds(100000)}, {512000, microseconds(40000)}, {921600, microseconds(22222)},
        {4000000, microseconds(5120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(win32::GatherWindow(c.baud), c.window);
        EXPECT_LE(c.window.count() * (c.baud / 10) / 1000000, static_cast<long>(win32::kGatherLimit));
    }
}

std::atomic<int> interruptions{0};

int InterruptIoctls(win32::sys::Call call, int, unsigned long)
{
    if (call != win32::sys::Call::Ioctl) return 0;
    int left = interruptions.load();
    // A failed exchange reloads left, so the loop ends once an interruption is claimed or none
    // remain, and the count never drops below 0. On success left keeps the old value: starting
    // from 3, three calls get EINTR and the fourth goes through.
    while (left > 0 && !interruptions.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? EINTR : 0;
}

TEST_F(Win32Comm, InterruptedSystemCallsAreRetried)
{
    OpenConfigured();
    // Armed after the port is configured, so that the interruptions fall on the SetCommState
    // below; a count of 0 afterwards shows that all three were met and retried.
    interruptions = 3;
    win32::sys::SetHook(&InterruptIoctls);
    DCB dcb = LineDcb(57600);
    EXPECT_TRUE(SetCommState(port, &dcb));
    EXPECT_EQ(interruptions.load(), 0);
    EXPECT_EQ(device.Settings().outputSpeed, 57600u);
}

TEST_F(Win32Comm, OnlyTheTwoTimeoutShapesAreOffered)
{
    OpenConfigured();
    // MAXDWORD as the interval with zero totals means no waiting at all: the read succeeds at
    // once, even with 0 bytes, where all-zero timeouts would leave it pending.
    COMMTIMEOUTS returnAtOnce{MAXDWORD, 0, 0, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(port, &returnAtOnce));
    Overlapped read;
    char bytes[4] = {};
    ASSERT_TRUE(ReadFile(port, bytes, 4, nullptr, &read.record)) << "returns at once with what waits";
    DWORD count = 99;
    ASSERT_TRUE(GetOverlappedResult(port, &read.record, &count, FALSE));
    EXPECT_EQ(count, 0u);

    // A time limit on the whole read, 10 ms a byte plus 100 ms, so 140 ms for 4 bytes. The layer
    // refuses it openly and does not fall back to another behaviour.
    COMMTIMEOUTS total{0, 10, 100, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(port, &total));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
