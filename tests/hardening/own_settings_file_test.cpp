// Kestrov.ini against what a user's disk can hold under its name: start-up never waits on it,
// and a save goes through a link only to a regular file; anything else is never replaced, and
// one box says why.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "app/own_settings.h"
#include "app/wmain.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Refusal(const std::string& why)
{
    return "Cannot save Kestrov.ini: " + why +
           ". Kestrov keeps these settings for this run only; make Kestrov.ini a regular file you may write, or "
           "remove it.";
}

mode_t TypeOf(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

}  // namespace

TEST(OwnSettingsFile, OnlyARegularFileIsReadOrReplacedAndOneBoxSaysWhy)
{
    struct Case {
        const char* name;
        enum { Fifo, DeviceLink, Folder, FileLink } kind;
        const char* why;  // nullptr: saved through
    };
    const Case cases[] = {
        {"a FIFO", Case::Fifo, "it is a FIFO, not a regular file"},
        {"a link to a device node", Case::DeviceLink, "it leads to a device, not a regular file"},
        {"a folder", Case::Folder, "it is a folder, not a regular file"},
        {"a link to a private regular file", Case::FileLink, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        const std::string target = folder.Path() + "/target";
        switch (c.kind) {
        case Case::Fifo: ASSERT_EQ(::mkfifo("Kestrov.ini", 0644), 0); break;
        case Case::Folder: fs::create_directory("Kestrov.ini"); break;
        case Case::DeviceLink:
            // A node of the test's own with /dev/null's numbers: never the machine's devices.
            if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;
            fs::create_symlink(target, "Kestrov.ini");
            break;
        case Case::FileLink:
            folder.WriteFile("target", "[Statistics]\nLeft=20\n");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            fs::create_symlink("target", "Kestrov.ini");
            break;
        }
        const mode_t before = TypeOf("Kestrov.ini");
        // Should start-up wait on the FIFO after all, a writer that comes and goes ends the wait,
        // so the test fails instead of hanging.
        std::mutex lock;
        std::condition_variable started;
        bool done = false, rescued = false;
        std::thread rescue([&] {
            std::unique_lock<std::mutex> hold(lock);
            if (started.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) return;
            rescued = true;
            const int writer = ::open("Kestrov.ini", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        });
        {
            Program program;
            {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
            }
            started.notify_one();
            rescue.join();
            EXPECT_FALSE(rescued) << "start-up waited on Kestrov.ini";
            EXPECT_TRUE(program.errors.empty()) << program.errors.front();
            // Every toggle saves; the cause is said once.
            for (int click = 0; click < 3; ++click) Form1->ConnectAtStartItem->Click();
            EXPECT_EQ(program.errors, c.why ? std::vector<std::string>{Refusal(c.why)} : std::vector<std::string>{});
        }
        EXPECT_EQ(TypeOf("Kestrov.ini"), before) << "what stood there is still there";
        if (c.kind == Case::FileLink) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status("Kestrov.ini")));
            EXPECT_EQ(folder.ReadFile("target"), "[Statistics]\nLeft=20\n\n[Connection]\nConnectAtStart=true\n");
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
        }
    }
}
