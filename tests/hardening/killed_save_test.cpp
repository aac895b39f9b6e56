// The settings file killed mid-save: a child process saves in a loop, two versions in turn, and
// is killed (SIGKILL) at random moments. The file on disk must always be one whole version.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <filesystem>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/rtl/textfile.h"
#include "tests/support/run_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kOld = {"COM Port:", "0", "Speed:", "5", "117", "Back Light:", "false", "197",
                                       "308", "223", "Transparent", "true", "201", "Stay On Top", "fsStayOnTop"};
// Other lengths on most lines, so that a cut or mixed file cannot pass for either version.
const std::vector<std::string> kNew = {"COM Port:", "3", "Speed:", "8", "-1200", "Back Light:", "true", "1650",
                                       "9", "-40", "Transparent", "false", "100", "Stay On Top", "fsNormal"};

std::string Whole(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Child: saves the two versions in turn for ever, writing one byte to the pipe after each save.
[[noreturn]] void SaveForever(int report)
{
    for (unsigned n = 0;; ++n) {
        WriteTextLines("Kestrov.inf", n % 2 ? kNew : kOld);
        const char byte = 1;
        if (::write(report, &byte, 1) < 0) {
            // The parent stopped listening: keep saving until it kills us.
        }
    }
}

// Waits until the pipe has a byte, at most the limit; reads what is there.
bool WaitForSave(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char bytes[256];
    return ::read(fd, bytes, sizeof bytes) > 0;
}

TEST(KilledSave, TheFileIsAlwaysOneWholeVersion)
{
    constexpr int kKills = 300;
    RunFolder folder(false);
    WriteTextLines("Kestrov.inf", kOld);
    const std::string oldFile = Whole(kOld), newFile = Whole(kNew);

    std::mt19937 random(20240611);
    // The kill falls anywhere in up to a few saves: 0 to 4 ms after the child's first save.
    std::uniform_int_distribution<int> killAfterUs(0, 4000);
    int sawOld = 0, sawNew = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC | O_NONBLOCK), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) SaveForever(report[1]);
        ::close(report[1]);
        const bool saving = WaitForSave(report[0], std::chrono::seconds(10));
        // The kill moment itself is what is chosen at random here.
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(report[0]);
        ASSERT_TRUE(saving) << "the saving child did not save within 10 s";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::string file = folder.ReadFile("Kestrov.inf");
        sawOld += file == oldFile;
        sawNew += file == newFile;
        ASSERT_TRUE(file == oldFile || file == newFile) << "after kill " << kill + 1 << " the file is:\n" << file;
    }
    // Both versions were caught, so the kills fell at different points of the saves.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    int leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        leftovers += e.path().filename() != "Kestrov.inf";
    std::cout << "kills survived: " << kKills << " (old " << sawOld << ", new " << sawNew
              << "); temporary files left by kills inside a save: " << leftovers << "\n";
}

}  // namespace
