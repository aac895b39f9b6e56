// Starting a program: it gets our standard input and output never, and no descriptor of ours but
// 0, 1 and 2; its output goes to a file of its own or nowhere; ending it reaches what it started;
// and its output file is a regular file, never a FIFO, folder or device.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/spawn.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

class SpawnTest : public ::testing::Test {
protected:
    // A script in the test's folder, executable.
    std::string Script(const std::string& name, const std::string& body) const
    {
        folder_.WriteFile(name, "#!/bin/sh\n" + body);
        const std::string path = folder_.Path() + "/" + name;
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Waits until `pid` runs the program `name` (a script has exec'd it).
    static bool Runs(int pid, const std::string& name)
    {
        return WaitUntil([&] {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string line;
            return std::getline(comm, line) && line == name;
        });
    }
    static std::string LinkOf(int pid, int fd)
    {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
    }
    static void EndAndCollect(int pid)
    {
        posix::EndProgram(pid, SIGKILL);
        EXPECT_TRUE(WaitUntil([&] { return posix::ProgramEnded(pid); }));
    }

    RunFolder folder_{false};
};

TEST_F(SpawnTest, TheProgramGetsOnlyItsStandardDescriptors)
{
    // Descriptors anyone could have left inheritable: a file and both ends of a pipe.
    const int file = ::open("/dev/null", O_RDONLY);
    int pipeEnds[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string program = Script("wait.sh", "exec sleep 600\n");
    for (const bool withOutput : {false, true}) {
        SCOPED_TRACE(withOutput ? "output to a file" : "output discarded");
        posix::FileDescriptor output;
        if (withOutput) {
            ASSERT_EQ(posix::OpenProgramOutput(folder_.Path() + "/out.log", output), 0);
        }
        int pid = 0;
        ASSERT_EQ(posix::StartProgram(program, {}, withOutput ? output.get() : -1, pid), 0);
        ASSERT_TRUE(Runs(pid, "sleep"));
        // The name changes at the exec, while the loader may still hold a library it is reading
        // (on 3): what the program keeps is what is open once that is done. A descriptor of ours
        // would stay open for good.
        std::set<std::string> open;
        const auto onlyStandard = [&] {
            open.clear();
            std::error_code error;
            for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
                open.insert(entry.path().filename().string());
            return open == std::set<std::string>{"0", "1", "2"};
        };
        EXPECT_TRUE(WaitUntil(onlyStandard, std::chrono::seconds(5))) << ::testing::PrintToString(open);
        const std::string out = withOutput ? folder_.Path() + "/out.log" : "/dev/null";
        EXPECT_EQ(LinkOf(pid, 0), "/dev/null");
        EXPECT_EQ(LinkOf(pid, 1), out);
        EXPECT_EQ(LinkOf(pid, 2), out);
        EndAndCollect(pid);
    }
    ::close(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(SpawnTest, OutputIsAppendedToItsFile)
{
    folder_.WriteFile("out.log", "before\n");
    const std::string program = Script("say.sh", "echo out\necho err >&2\n");
    posix::FileDescriptor output;
    ASSERT_EQ(posix::OpenProgramOutput(folder_.Path() + "/out.log", output), 0);
    EXPECT_NE(::fcntl(output.get(), F_GETFD) & FD_CLOEXEC, 0);
    for (int run = 0; run < 2; ++run) {
        int pid = 0;
        ASSERT_EQ(posix::StartProgram(program, {}, output.get(), pid), 0);
        ASSERT_TRUE(WaitUntil([&] { return posix::ProgramEnded(pid); }));
    }
    EXPECT_EQ(folder_.ReadFile("out.log"), "before\nout\nerr\nout\nerr\n");
}

TEST_F(SpawnTest, EndingAProgramEndsWhatItStarted)
{
    // The shell waits for a child of its own: that child must not outlive the end.
    const std::string program = Script("parent.sh", "sleep 600 &\necho $! > \"$0.child\"\nwait\n");
    int pid = 0;
    ASSERT_EQ(posix::StartProgram(program, {}, -1, pid), 0);
    ASSERT_TRUE(WaitUntil([&] { return folder_.ReadFile("parent.sh.child").find('\n') != std::string::npos; }));
    const int child = std::stoi(folder_.ReadFile("parent.sh.child"));
    ASSERT_TRUE(Runs(child, "sleep"));
    posix::EndProgram(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return posix::ProgramEnded(pid); }));
    // Gone, or a zombie waiting for whoever adopted it.
    EXPECT_TRUE(WaitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    }));
}

TEST_F(SpawnTest, OnlyARegularFileTakesTheOutput)
{
    ::mkfifo((folder_.Path() + "/fifo").c_str(), 0600);
    ::mkdir((folder_.Path() + "/folder").c_str(), 0700);
    ::symlink("/dev/null", (folder_.Path() + "/device-link").c_str());
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"fifo", posix::NotAFile},  // with no reader: refused, not waited on
        {"folder", posix::NotAFile},
        {"device-link", posix::NotAFile},
        {"missing/out.log", ENOENT},
        {"new.log", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posix::FileDescriptor file;
        EXPECT_EQ(posix::OpenProgramOutput(folder_.Path() + "/" + c.name, file), c.result);
        EXPECT_EQ(static_cast<bool>(file), c.result == 0);
    }
    posix::FileDescriptor device;
    EXPECT_EQ(posix::OpenProgramOutput("/dev/null", device), posix::NotAFile);
}

}  // namespace
