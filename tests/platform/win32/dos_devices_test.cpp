// DefineDosDeviceA: a port name that stands for a device path in this process, ahead of the
// ports/COMn link, until the definition is removed.
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/win32/comm.h"
#include "platform/win32/dos_devices.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"

namespace {

// Opened for overlapped use and with no sharing; a refused name comes back as
// INVALID_HANDLE_VALUE, with the cause left in GetLastError.
HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

TEST(DosDevices, ADefinedNameOpensItsPathAheadOfThePortLink)
{
    RunFolder folder(false);
    PtyDevice line("COM9");
    // The link for COM2 dangles on purpose: while it is the only lead the open must fail, so a
    // successful open can only have gone through the definition.
    std::filesystem::create_symlink(folder.Path() + "/nothing-here", "ports/COM2");

    ASSERT_TRUE(DefineDosDeviceA(0, "com2", line.Path().c_str()));
    HANDLE port = OpenPort("COM2");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "the definition, any letter case, before ports/COM2";
    CloseHandle(port);

    // Removal goes by name alone, again in another letter case than the definition, and takes no
    // path.
    ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "COM2", nullptr));
    EXPECT_EQ(OpenPort("COM2"), INVALID_HANDLE_VALUE) << "ports/COM2 again, which leads nowhere";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(DosDevices, RefusedDefinitions)
{
    const struct {
        const char* name;
        DWORD flags;
        const char* device;
        const char* path;
        DWORD error;
    } cases[] = {
        {"no name", 0, nullptr, "/dev/ttyUSB0", ERROR_INVALID_PARAMETER},
        {"empty name", 0, "", "/dev/ttyUSB0", ERROR_INVALID_PARAMETER},
        {"no path", 0, "COM3", nullptr, ERROR_INVALID_PARAMETER},
        {"empty path", 0, "COM3", "", ERROR_INVALID_PARAMETER},
        {"unknown flag", 0x10, "COM3", "/dev/ttyUSB0", ERROR_INVALID_PARAMETER},
        {"removing what is not defined", DDD_REMOVE_DEFINITION, "COM3", nullptr, ERROR_FILE_NOT_FOUND},
    };
    // The last row needs COM3 undefined, so it also fails if a refused row before it left a
    // definition behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Five rows expect the same code; clearing it keeps an earlier row's error from passing
        // for this one's.
        SetLastError(0);
        EXPECT_FALSE(DefineDosDeviceA(c.flags, c.device, c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
