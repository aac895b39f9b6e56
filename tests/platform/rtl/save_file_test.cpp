// The one save routine under every file we keep: what stands in the way of a save is never
// opened for writing or replaced, and each refusal or failure says why in the system's words.
// (The rules of a save that succeeds are tested through WriteTextLines in textfile_test.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/fault_hook.h"
#include "platform/rtl/save_file.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

posix::Call failedCall = posix::Call::Write;
int failedErrno = 0;
int FailOne(posix::Call call, int, unsigned long) { return call == failedCall ? failedErrno : 0; }

mode_t TypeOf(const char* path)
{
    struct stat info {};
    return ::lstat(path, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

}  // namespace

TEST(SaveFile, WhatIsNotARegularFileIsNeverReplacedAndTheWordsSayWhy)
{
    RunFolder folder(false);
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_directory("folder");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A device node of the test's own (a copy of /dev/null's numbers), never the machine's.
    const bool device = ::mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::create_symlink("fifo", "to-fifo");
    fs::create_symlink("device", "to-device");
    folder.WriteFile("read-only", "old");
    ASSERT_EQ(::chmod("read-only", 0444), 0);

    const struct {
        const char* name;
        const char* why;
        mode_t type;  // what must still be there afterwards
    } cases[] = {
        {"fifo", "it is a FIFO, not a regular file", S_IFIFO},
        {"folder", "it is a folder, not a regular file", S_IFDIR},
        {"socket", "it is a socket, not a regular file", S_IFSOCK},
        {"device", "it is a device, not a regular file", S_IFCHR},
        {"to-fifo", "it leads to a FIFO, not a regular file", S_IFLNK},
        {"to-device", "it leads to a device, not a regular file", S_IFLNK},
        {"read-only", "it is read-only", S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!device && std::string(c.name).find("device") != std::string::npos) continue;
        EXPECT_EQ(SaveFile(c.name, "new"), c.why);
        EXPECT_EQ(TypeOf(c.name), c.type);
    }
    EXPECT_EQ(folder.ReadFile("read-only"), "old");
    // Nothing but what the test made: no temporary was left.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), device ? 7 : 6);
    ::close(socketFd);
    if (!device) GTEST_SKIP() << "no device node could be made here; the device cases were not run";
}

// A failure on the way names its cause in the system's words: a folder we may not write (as a
// user meets it; injected, since root may write anywhere), a full disk.
TEST(SaveFile, AFailureSaysItsCauseAndLeavesNothingBehind)
{
    const struct {
        const char* name;
        posix::Call call;
        int error;
        const char* why;
    } cases[] = {
        {"folder not writable", posix::Call::Mkstemp, EACCES, "Permission denied"},
        {"disk full", posix::Call::Write, ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(false);
        failedCall = c.call;
        failedErrno = c.error;
        posix::SetHook(&FailOne);
        const std::string why = SaveFile("picture.png", "png");
        posix::SetHook(nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0);
    }
}
