#pragma once
// Port names that stand for a device path, for this process only: a program that is given a
// path ("/dev/serial/by-id/usb-...") opens it under a short name ("COM1") that the serial object
// takes. A defined name comes before ports/COMn and the built-in ports.
//
// Thread safety: any thread; a definition applies to the opens that start after it.
#include "platform/win32/handles.h"

inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x00000001;
inline constexpr DWORD DDD_REMOVE_DEFINITION = 0x00000002;

// Defines deviceName as targetPath (flags 0 or DDD_RAW_TARGET_PATH: the path is taken as it is),
// replacing an earlier definition; with DDD_REMOVE_DEFINITION, removes it (targetPath unused).
// FALSE with ERROR_INVALID_PARAMETER for a missing or empty name or path, or other flags;
// removing a name that is not defined fails with ERROR_FILE_NOT_FOUND.
BOOL DefineDosDeviceA(DWORD flags, LPCSTR deviceName, LPCSTR targetPath);
