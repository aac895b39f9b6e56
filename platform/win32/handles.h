#pragma once
// The basic types of the Windows API as the program uses them, handles, and the thread's last
// error. Every call of this layer that fails returns its failure value and leaves the cause in
// GetLastError() of the calling thread, as the Windows API does.
//
// Thread safety: every function here may be called from any thread. A handle may be closed while
// another thread waits on it; the wait then keeps the object alive until it returns.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using ULONG_PTR = std::uintptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// A handle that names nothing; what CreateFileA gives on failure.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Accepted as the security argument only as a null pointer (default security).
struct SECURITY_ATTRIBUTES;

// Last-error values this layer reports, one line each.
inline constexpr DWORD ERROR_SUCCESS = 0;                 // no error
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;        // the operation does not apply to this object
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;          // no such port or device
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;     // the process is out of file descriptors
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;           // permission denied (e.g. not in the dialout group)
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;          // the handle is closed, invalid or of the wrong kind
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;       // out of memory or threads
inline constexpr DWORD ERROR_GEN_FAILURE = 31;            // the device reported an I/O error
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;      // the port is in use by this or another program
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;          // not a serial device, or a setting this layer does not offer
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;      // an argument the device or the layer refuses (e.g. speed 0)
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;   // the buffer given is too small for the result
inline constexpr DWORD ERROR_INVALID_NAME = 123;          // the name cannot name a port
inline constexpr DWORD ERROR_BUSY = 170;                  // still in use by an earlier operation; try again later
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;     // the handle was closed while the operation was pending
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;         // the overlapped operation has not completed yet
inline constexpr DWORD ERROR_IO_PENDING = 997;            // the overlapped operation was started and completes later
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167; // the device hung up or was unplugged

// Closes an event, thread or port handle. A thread handle's closing leaves the thread running; a
// port's closing completes its pending operations with ERROR_OPERATION_ABORTED.
BOOL CloseHandle(HANDLE handle);

DWORD GetLastError();
void SetLastError(DWORD error);
