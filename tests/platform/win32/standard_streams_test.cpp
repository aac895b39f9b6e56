// The three standard descriptors at start-up: closed ones are filled with /dev/null before the
// program opens anything, open ones are left alone, and a standard output that cannot be written
// is reported. Each case runs in a child process, whose descriptors it may close.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/standard_streams.h"

namespace {

// What the child found, one bit per fault, so the parent can name it.
enum : int {
    NotNull0 = 1, NotNull1 = 2, NotNull2 = 4, WrongMode = 8, Writable = 16, NotWritable = 32, Moved = 64,
};

bool IsNull(int fd)
{
    struct stat info {}, null {};
    return ::fstat(fd, &info) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == null.st_rdev;
}

int Mode(int fd) { return ::fcntl(fd, F_GETFL) & O_ACCMODE; }

}  // namespace

TEST(StandardStreams, ClosedOnesBecomeDevNullAndTheOutputIsJudged)
{
    const struct {
        const char* name;
        std::vector<int> closed;
        bool outputReadOnly;
        bool writable;
    } cases[] = {
        {"all three closed", {0, 1, 2}, false, false},
        {"output closed", {1}, false, false},
        {"input and error closed", {0, 2}, false, true},
        {"output open for reading only", {}, true, false},
        {"all open", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's own descriptors: its stdout a pipe nobody reads is enough to write to.
            int pipeFds[2];
            if (::pipe(pipeFds) != 0) ::_exit(100);
            ::dup2(pipeFds[1], 1);
            if (c.outputReadOnly) ::dup2(pipeFds[0], 1);
            struct stat before {};
            ::fstat(1, &before);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            for (const int fd : c.closed) ::close(fd);
            const StandardStreams found = OpenStandardStreams();
            int faults = 0;
            for (const int fd : c.closed) {
                if (!IsNull(fd)) faults |= NotNull0 << fd;
                if (Mode(fd) != (fd == 0 ? O_RDONLY : O_WRONLY)) faults |= WrongMode;
                if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) faults |= WrongMode;
            }
            struct stat after {};
            ::fstat(1, &after);
            const bool outputClosed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
            if (!outputClosed && after.st_ino != before.st_ino) faults |= Moved;
            if (found.outputWritable && !c.writable) faults |= Writable;
            if (!found.outputWritable && c.writable) faults |= NotWritable;
            ::_exit(faults);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int faults = WEXITSTATUS(status);
        EXPECT_EQ(faults & (NotNull0 | NotNull1 | NotNull2), 0) << "a closed descriptor is not /dev/null";
        EXPECT_EQ(faults & WrongMode, 0) << "not opened for the stream's direction, or closed on exec";
        EXPECT_EQ(faults & Moved, 0) << "an open descriptor was replaced";
        EXPECT_EQ(faults & Writable, 0) << "a standard output that cannot take rows is called writable";
        EXPECT_EQ(faults & NotWritable, 0) << "a writable standard output is called unwritable";
        EXPECT_NE(faults, 100);
    }
}
