// Programs the window starts on their own (the viewer, the file manager) get none of the
// descriptors that a library of ours left open without close-on-exec, such as the live feed's
// broker socket: a viewer holding it would keep the broker from seeing us go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/vcl/start_program.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

TEST(StartProgramOnItsOwn, TheProgramInheritsNoDescriptorLeftOpenWithoutCloseOnExec)
{
    EnsureQtApplication();
    RunFolder folder(false);
    // An inheritable descriptor at a number no shell uses for itself, and one marked close-on-exec.
    const int opened = ::open("/dev/null", O_RDONLY);
    const int leaked = ::fcntl(opened, F_DUPFD, 100);
    ::close(opened);
    const int marked = ::fcntl(leaked, F_DUPFD_CLOEXEC, 120);
    ASSERT_GE(leaked, 100);
    ASSERT_GE(marked, 120);
    const std::string out = folder.Path() + "/fds.txt";
    const std::string script = "for fd in " + std::to_string(leaked) + " " + std::to_string(marked) +
                               "; do [ -e /proc/$$/fd/$fd ] && echo open || echo closed; done > " + out +
                               ".part && mv " + out + ".part " + out;
    EXPECT_EQ(StartProgramOnItsOwn("/bin/sh", {"-c", script}), "");
    ASSERT_TRUE(WaitUntil([&] { return ::access(out.c_str(), F_OK) == 0; }));
    EXPECT_EQ(folder.ReadFile("fds.txt"), "closed\nclosed\n");
    EXPECT_NE(StartProgramOnItsOwn("/nonexistent/kestrov-view", {}), "");
    ::close(leaked);
    ::close(marked);
}
