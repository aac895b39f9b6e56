#pragma once
// Serial ports: open by name, line settings, overlapped reads, writes and modem-event waits.
//
// Ports. "COM1".."COM4" (any "COMn", any letter case) name the device that ports/COMn in the
// current folder links to, else /dev/ttyS<n-1>. A port is opened exclusively: a second open, from
// this or another program, fails with ERROR_SHARING_VIOLATION. Failures keep their cause:
// ERROR_FILE_NOT_FOUND (no such device), ERROR_ACCESS_DENIED (permission denied),
// ERROR_SHARING_VIOLATION (in use), ERROR_NOT_SUPPORTED (not a serial device). What a name leads
// to is looked at before it is opened, and only a terminal device (a serial line or a
// pseudo-terminal) is opened: a regular file, a folder, a socket or /dev/null is refused with
// ERROR_NOT_SUPPORTED without being opened.
//
// Reception. Each open port has an I/O thread that moves received bytes from the device into the
// port's input queue, as a driver does. A read completes at once from the queue when enough bytes
// wait, otherwise it is pending and completes when they arrive. Like a driver, the I/O thread
// gathers bytes that trickle in: a pending read completes 20 ms after its first byte came (less
// at speeds above 512,000 baud), or at once when 1 KiB waits, so a slow stream wakes the reader
// a few times a tick rather than once a byte. A hang-up or a device error
// completes the pending operations with a failure (ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE);
// bytes already queued are still delivered first.
//
// Thread safety: every function may be called from any thread. At most one read, one write and
// one modem-event wait may be pending on a port at a time.
#include "platform/win32/handles.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Modem events for SetCommMask and WaitCommEvent.
inline constexpr DWORD EV_RLSD = 0x20;   // the carrier-detect line changed
inline constexpr DWORD EV_RING = 0x100;  // the ring indicator changed

// Modem status bits of GetCommModemStatus.
inline constexpr DWORD MS_CTS_ON = 0x10;
inline constexpr DWORD MS_DSR_ON = 0x20;
inline constexpr DWORD MS_RING_ON = 0x40;
inline constexpr DWORD MS_RLSD_ON = 0x80;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

// An overlapped operation's record. The layer owns Internal (completion state) and InternalHigh
// (byte count) while the operation is pending; hEvent is the caller's event, reset when the
// operation starts and signalled when it completes.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// Only two shapes are offered: all zero (a read completes when every byte asked for has arrived)
// and ReadIntervalTimeout = MAXDWORD with the rest zero (a read completes at once with what waits).
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// The line settings. Offered: any positive speed the device takes, 5 to 8 data bits, no, odd or
// even parity, one or two stop bits, DTR and RTS raised or lowered, RTS/CTS and XON/XOFF flow
// control. Refused with ERROR_NOT_SUPPORTED: DSR flow and sensitivity, DTR handshake, RTS
// toggle, fNull, fErrorChar, fAbortOnError.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCBlength is 28");

// Where a port name leads, as a list of texts each ended by a zero, the list ended by one more:
// the path the name opens ("ports/COM1", or "/dev/ttyS0" without a link), then the device it
// leads to with links resolved, when that exists ("/dev/ttyUSB0"). Gives the characters stored,
// or 0 with ERROR_FILE_NOT_FOUND (not a port name) or ERROR_INSUFFICIENT_BUFFER.
DWORD QueryDosDeviceA(LPCSTR deviceName, char* targetPath, DWORD max);

// Opens a port for reading and writing, exclusively, for overlapped I/O (creation must be
// OPEN_EXISTING). Gives the port handle or INVALID_HANDLE_VALUE.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creation, DWORD flags, HANDLE templateFile);

// 0 or any of EV_RING | EV_RLSD; other events are refused. Completes a pending WaitCommEvent
// with an empty mask.
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
// A speed of 0, or one the device does not take, is refused with ERROR_INVALID_PARAMETER and
// leaves the previous settings in force.
BOOL SetCommState(HANDLE port, DCB* dcb);

// Overlapped reads, writes and modem-event waits (overlapped must not be null): TRUE when the
// operation completed at once, else FALSE with ERROR_IO_PENDING when it was started, or another
// error when it failed. Either way a started operation signals overlapped->hEvent on completion.
// The buffer (and the event mask) must stay valid until then.
BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD count, DWORD* bytesWritten, OVERLAPPED* overlapped);
// Completes when one of the events of SetCommMask happens; fills *eventMask with them.
BOOL WaitCommEvent(HANDLE port, DWORD* eventMask, OVERLAPPED* overlapped);

// The outcome of an overlapped operation: TRUE with its byte count, FALSE with its error, or
// FALSE with ERROR_IO_INCOMPLETE while it is pending and wait is FALSE.
BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait);

// The modem status bits (MS_...). A device without modem lines (a pseudo-terminal) reports 0.
BOOL GetCommModemStatus(HANDLE port, DWORD* modemStatus);
