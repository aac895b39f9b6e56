/*
 * Keeps device names and the paths they stand for in one map guarded by one mutex:
 * DefineDosDeviceA adds, replaces or removes an entry, and DefinedDevicePath looks one up. Both
 * pass the name through Key, so "com1" and "COM1" are the same entry.
 */
#include "platform/win32/dos_devices.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/internal/dos_device_table.h"

namespace {

std::mutex TableLock;
std::map<std::string, std::string>& Table()
{
    static std::map<std::string, std::string> table;
    return table;
}

std::string Key(std::string name)
{
    // Taken as unsigned char because toupper is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

}  // namespace

BOOL DefineDosDeviceA(DWORD flags, LPCSTR deviceName, LPCSTR targetPath)
{
    const bool remove = (flags & DDD_REMOVE_DEFINITION) != 0;
    if (!deviceName || !*deviceName || (flags & ~(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION)) != 0 ||
        (!remove && (!targetPath || !*targetPath))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(TableLock);
    if (remove) {
        if (Table().erase(Key(deviceName)) == 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }
    Table()[Key(deviceName)] = targetPath;
    return TRUE;
}

namespace win32 {

bool DefinedDevicePath(const std::string& name, std::string& path)
{
    std::lock_guard guard(TableLock);
    const auto found = Table().find(Key(name));
    if (found == Table().end()) return false;
    // Copied under the lock, as another thread may replace or erase the entry once it is released.
    path = found->second;
    return true;
}

}  // namespace win32
