// The settings file against what a user's disk can hold: a huge file, a read-only one, one that
// is a link, saves that fail mid-way (injected through the system-call seam), and the temporaries
// that saves killed mid-way leave behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "app/wmain.h"
#include "platform/posix/fault_hook.h"
#include "platform/posix/file_descriptor.h"
#include "tests/support/file_override.h"
#include "tests/hardening/settings_lines.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace fs = std::filesystem;

namespace {

// The directory iterator leaves out "." and "..", and does not descend, so a folder counts as one
// entry whatever it holds.
int EntriesIn(const std::string& folder)
{
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sums the sizes asked for, not the bytes delivered, so one oversized request counts in full even
// if the read comes back short.
std::size_t bytesAsked = 0;
int CountReads(posix::Call call, int, unsigned long count)
{
    // Returning 0 lets the call go ahead; a non-zero value would be taken as its errno, as FailOne
    // below does.
    if (call == posix::Call::Read) bytesAsked += count;
    return 0;
}

TEST(HugeSettingsFile, StartUpReadsNoMoreThanTheLimitWhateverTheFileHolds)
{
    // 100 << 20 is 104,857,600 bytes, which the 4 MiB piece below fills in exactly 25 writes.
    constexpr std::size_t kHuge = 100u << 20;
    struct Case {
        const char* name;
        bool lineFeeds;  // else one line of zero bytes (a sparse file)
    };
    for (const Case c : {Case{"100 MB of line feeds", true}, Case{"a 100 MB first line", false}}) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        {
            posix::FileDescriptor fd(::open(SettingsFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (c.lineFeeds) {
                const std::string piece(4u << 20, '\n');
                for (std::size_t done = 0; done < kHuge; done += piece.size())
                    ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            } else {
                // Growing the file this way writes no data: the whole length reads back as zero
                // bytes, so no line end ever comes.
                ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kHuge)), 0);
            }
        }
        bytesAsked = 0;
        // The hook is in place only while the program is constructed, so the sum covers start-up
        // and not the reads of the checks or of the later save.
        posix::SetHook(&CountReads);
        Program program;
        posix::SetHook(nullptr);
        EXPECT_LE(bytesAsked, SettingsReadLimit);
        if (c.lineFeeds) {
            // Fifteen empty lines: the label cells stay empty as read.
            for (int k : {0, 2, 5, 10, 13}) EXPECT_EQ(Setting({k % 5, k / 5}), "") << "line " << k;
        } else {
            // The damaged line takes its default, and so do the lines the file never reached.
            EXPECT_EQ(Cells(), kDefaults);
            EXPECT_TRUE(program.errors.empty());
        }
        // The next save heals the file: 15 lines again.
        Form1->BackLightBtn->Click();
        EXPECT_LT(fs::file_size(SettingsFileName), 400u);
    }
}

TEST(SettingsFileSave, AReadOnlyFileStaysAndALinkIsSavedThrough)
{
    Lines edited = kDefaults;
    edited[3] = "7";
    struct Case {
        const char* name;
        mode_t mode;
        bool asAnotherUsersFile;  // owned by nobody, saved as a user without root's rights
        bool throughLink;
        bool saved;
    };
    const Case cases[] = {
        {"read-only file, even for root", 0444, false, false, false},
        {"another user's file, as a user", 0644, true, false, false},
        {"private file keeps its mode", 0600, false, false, true},
        {"link to a file in another folder", 0640, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        // The file that really holds the settings: mode, owner and content are set and checked on
        // it, while the program only knows SettingsFileName.
        const std::string file = c.throughLink ? "keep/real.inf" : SettingsFileName;
        if (c.throughLink) {
            fs::create_directory("keep");
            // The link dangles until the file is written below. Its relative target is resolved
            // from the folder the link stands in.
            fs::create_symlink(file, SettingsFileName);
        }
        folder.WriteFile(file, Whole(edited));
        // Set explicitly after writing, so the umask has no say in the mode that is compared at
        // the end.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.asAnotherUsersFile) {
            // Giving a file to another owner needs root's rights, so it has to happen before they
            // are put aside below.
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        {
            // Declared before the program and therefore destroyed after it, so the program's whole
            // life, including its exit, runs under the restriction. The other cases leave it
            // empty.
            std::optional<WithoutFileOverride> asAUser;
            if (c.asAnotherUsersFile) asAUser.emplace();
            Program program;
            EXPECT_EQ(Cells(), edited);
            EXPECT_TRUE(program.errors.empty());
            // Leaving through this button saves, so a refused save shows its one box here and not
            // at start-up.
            Form1->ExitBtn->Click();
            EXPECT_EQ(program.errors, c.saved ? Lines{} : Lines{"Cannot create file Kestrov.inf"});
        }
        const std::string after = folder.ReadFile(file);
        if (c.saved) {
            EXPECT_NE(after.find("Speed:\r\n7\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(after, Whole(edited));
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Holds for refused and completed saves alike: a save must carry the old permissions over
        // to whatever file ends up under the name.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (c.throughLink) {
            // Looks at the link itself; a save that renamed its new file over the link would leave
            // a regular file here.
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(SettingsFileName)));
        }
    }
}

// Fails every attempt of one call with an errno while installed; EINTR is retried by the seam,
// so it fails only the first attempt.
posix::Call failedCall = posix::Call::Write;
// Zero means that nothing fails, even with the hook installed.
int failedErrno = 0;
int FailOne(posix::Call call, int, unsigned long)
{
    if (call != failedCall || failedErrno == 0) return 0;
    // Copied before the reset below, which would otherwise turn the EINTR into 0 and let the first
    // attempt through.
    const int error = failedErrno;
    if (error == EINTR) failedErrno = 0;
    return error;
}

TEST(SettingsFileSave, AFailingOrInterruptedSaveGivesAtMostOneBoxAndOneWholeFile)
{
    using posix::Call;
    struct Case {
        const char* name;
        Call call;
        int error;
        bool fails;
    };
    const Case cases[] = {
        {"disk full", Call::Write, ENOSPC, true},
        {"write error", Call::Write, EIO, true},
        {"sync error", Call::Fsync, EIO, true},
        {"rename refused", Call::Rename, EACCES, true},
        {"interrupted write", Call::Write, EINTR, false},
        {"interrupted rename", Call::Rename, EINTR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        Program program;
        const std::string before = folder.ReadFile(SettingsFileName);
        failedCall = c.call;
        failedErrno = c.error;
        // Installed after start-up and removed right after the click, so only that one save meets
        // the error.
        posix::SetHook(&FailOne);
        Form1->BackLightBtn->Click();  // backlight on, saved
        posix::SetHook(nullptr);
        EXPECT_EQ(program.errors, c.fails ? Lines{"Cannot create file Kestrov.inf"} : Lines{});
        const std::string after = folder.ReadFile(SettingsFileName);
        // The new value is on disk exactly when the save was to succeed; an interrupted call must
        // be retried, not dropped.
        EXPECT_EQ(after.find("Back Light:\r\ntrue\r\n") != std::string::npos, !c.fails);
        if (c.fails) {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(EntriesIn(folder.Path()), 3);  // BMP, LCD, Kestrov.inf: no temporary left
    }
}

// Start-up removes a temporary only if it is a regular file and old. One file is both, one is
// fresh, one is an old link, and notes.txt is old but has another name.
TEST(StaleTemporaries, ThoseOfSavesKilledLongAgoGoAtStart)
{
    RunFolder folder;
    const auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::minutes(5));
    // Access time first, then modification time, as utimensat expects them.
    const timespec oldTimes[2] = {{old, 0}, {old, 0}};
    folder.WriteFile(".Kestrov.inf.k1lled", "COM Port:\r\n");
    folder.WriteFile(".Kestrov.inf.nowXYZ", "COM Port:\r\n");  // a save of another copy, running now
    folder.WriteFile("notes.txt", "mine");
    fs::create_symlink("notes.txt", ".Kestrov.inf.link12");
    // The times go on the link itself, not on notes.txt behind it. The ".nowXYZ" file is left out
    // so that it keeps its fresh time.
    for (const char* name : {".Kestrov.inf.k1lled", ".Kestrov.inf.link12", "notes.txt"})
        ASSERT_EQ(::utimensat(AT_FDCWD, name, oldTimes, AT_SYMLINK_NOFOLLOW), 0) << name;
    Program program;
    EXPECT_TRUE(program.errors.empty());
    EXPECT_FALSE(fs::exists(".Kestrov.inf.k1lled"));
    EXPECT_TRUE(fs::exists(".Kestrov.inf.nowXYZ"));
    // Asks about the link without following it, since a plain exists() would answer for notes.txt.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(".Kestrov.inf.link12")));
    EXPECT_EQ(folder.ReadFile("notes.txt"), "mine");
}

}  // namespace
