// The system-call seam: EINTR retried in one place (close never), injected failures reach the
// caller with their errno, and owned descriptors are closed exactly once on every path.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

// Counts the attempts of each call; the first `interrupts` attempts of `interrupted` fail with
// `error` (EINTR plays a signal arriving mid-call).
struct Injection {
    // `Open` here is only a placeholder: with `interrupts` at 0 no call is failed.
    posix::Call interrupted = posix::Call::Open;
    int interrupts = 0;
    // Handed back by the hook as the errno of the failed attempt, so one struct serves both the
    // retry tests (EINTR) and the plain failures (ENOSPC).
    int error = EINTR;
    std::map<posix::Call, int> attempts;
};
// The hook is a bare function pointer and can carry no state of its own, so it finds the running
// test's Injection through this pointer.
Injection* injection = nullptr;

// Called by the seam before the real call: 0 lets the call go ahead, another value makes the
// attempt fail with that errno.
int Inject(posix::Call call, int, unsigned long)
{
    // Counted before the decision, so `attempts` holds the failed attempts as well as the one that
    // went through.
    ++injection->attempts[call];
    if (call == injection->interrupted && injection->interrupts > 0) {
        --injection->interrupts;
        return injection->error;
    }
    return 0;
}

// Installs the hook for the length of one test. A test arms it by assigning to `state`; calls it
// makes before that are counted but pass.
class Seam : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pointer is set before the hook, because Inject dereferences it without a check.
        injection = &state;
        posix::SetHook(&Inject);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the hook goes first, so no call can reach Inject with a null
        // pointer.
        posix::SetHook(nullptr);
        injection = nullptr;
    }
    Injection state;
};

// The count includes the descriptor the iteration itself has open on /proc/self/fd. It is the same
// in each count, so only differences between two counts mean something.
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(Seam, InterruptedCallsAreRetriedUntilTheyAnswer)
{
    RunFolder folder(false);
    folder.WriteFile("a", "abc");
    struct Case {
        const char* name;
        posix::Call call;
        // Runs with the hook armed for `call` alone; the opens that merely prepare the read, write
        // and fsync cases are not interrupted.
        std::function<bool()> run;  // true when the call finally did its work
    };
    const Case cases[] = {
        {"open", posix::Call::Open, [] {
             posix::FileDescriptor fd(posix::Open("a", O_RDONLY | O_CLOEXEC));
             return bool(fd);
         }},
        {"read", posix::Call::Read, [] {
             posix::FileDescriptor fd(posix::Open("a", O_RDONLY | O_CLOEXEC));
             char bytes[4];
             // Four bytes are asked of a three-byte file, so the answer must be the real short
             // count and not the size of the buffer.
             return posix::Read(fd.get(), bytes, sizeof bytes) == 3;
         }},
        {"write", posix::Call::Write, [] {
             posix::FileDescriptor fd(posix::Open("b", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             return posix::Write(fd.get(), "xy", 2) == 2;
         }},
        {"stat", posix::Call::Stat, [] {
             struct stat info {};
             return posix::Stat("a", &info) == 0 && info.st_size == 3;
         }},
        {"fsync", posix::Call::Fsync, [] {
             posix::FileDescriptor fd(posix::Open("a", O_RDONLY | O_CLOEXEC));
             return posix::Fsync(fd.get()) == 0;
         }},
        {"mkstemp", posix::Call::Mkstemp, [] {
             std::string name = "t.XXXXXX";
             posix::FileDescriptor fd(posix::Mkstemp(name.data()));
             // The name must have changed too: a descriptor alone would not show that the caller's
             // buffer received the name of the file made.
             return fd && name != "t.XXXXXX" && posix::Unlink(name.c_str()) == 0;
         }},
        {"rename", posix::Call::Rename, [] {
             // Renamed back so that "a" is there again. The first rename takes all three
             // interruptions and the second passes at once, which makes five attempts.
             return posix::Rename("a", "c") == 0 && posix::Rename("c", "a") == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so `injection` still points at it; the empty map drops the counts of
        // the case before.
        state = {c.call, 3, EINTR, {}};
        EXPECT_TRUE(c.run());
        EXPECT_EQ(state.interrupts, 0);
        // Three failures and one success make 4; "at least" because the rename case makes 5.
        EXPECT_GE(state.attempts[c.call], 4);
    }
}

TEST_F(Seam, AnInjectedFailureReachesTheCallerWithItsErrno)
{
    RunFolder folder(false);
    posix::FileDescriptor fd(posix::Open("b", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    // Armed only after the file is open, for a single failure: ENOSPC is not EINTR, so a retry
    // would wrongly succeed and return 2.
    state = {posix::Call::Write, 1, ENOSPC, {}};
    // Cleared so that the ENOSPC seen below can only come from this write.
    errno = 0;
    EXPECT_EQ(posix::Write(fd.get(), "xy", 2), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(state.attempts[posix::Call::Write], 1);
    // The next attempt is not failed any more.
    EXPECT_EQ(posix::Write(fd.get(), "xy", 2), 2);
}

TEST_F(Seam, CloseIsNeverRetriedAndTheDescriptorIsGoneEvenWhenItReportsAFailure)
{
    const int before = OpenDescriptors();
    const int fd = posix::Open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Five failures are armed so that a loop around close would show up as more than one attempt.
    state = {posix::Call::Close, 5, EINTR, {}};
    EXPECT_EQ(posix::Close(fd), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(state.attempts[posix::Call::Close], 1);
    // Asked of the system directly, past the seam: -1 means the number is no longer an open
    // descriptor. A second close could hit a descriptor another thread has just been given.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileDescriptor, OwnsOneDescriptorAcrossMovesAndClosesItOnce)
{
    const int before = OpenDescriptors();
    {
        posix::FileDescriptor a(posix::Open("/dev/null", O_RDONLY | O_CLOEXEC));
        // Remembered to show that moves hand over the same descriptor and do not duplicate it.
        const int raw = a.get();
        posix::FileDescriptor b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        posix::FileDescriptor c(posix::Open("/dev/null", O_RDONLY | O_CLOEXEC));
        c = std::move(b);  // c's own descriptor is closed here
        EXPECT_EQ(c.get(), raw);
        // Two were opened and one is left: the assignment closed c's own and kept the one that
        // came from `a`.
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_EQ(c.close(), 0);
        EXPECT_FALSE(c);
        EXPECT_EQ(OpenDescriptors(), before);
        // Fills the emptied owner again, so the end of the scope has a descriptor to close and the
        // count after it tests the destructor.
        c.reset(posix::Open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // A copy would give one descriptor two owners and so two closes.
    static_assert(!std::is_copy_constructible_v<posix::FileDescriptor>);
    static_assert(std::is_nothrow_destructible_v<posix::FileDescriptor>);
    static_assert(std::is_nothrow_move_assignable_v<posix::Directory>);
}

TEST(Directory, ListsTheFolderAndClosesIt)
{
    RunFolder folder(false);
    folder.WriteFile("only", "");
    fs::create_directory("sub");
    fs::create_directory_symlink("sub", "link");
    const int before = OpenDescriptors();
    {
        posix::Directory d = posix::OpenDir(".");
        ASSERT_TRUE(d);
        int entries = 0;
        while (d.Next()) ++entries;
        EXPECT_EQ(entries, 5);  // ".", "..", only, sub, link
        // A link to a folder is followed. The temporary Directory is gone at the end of the
        // statement, and the last count would show it if it kept its descriptor.
        EXPECT_TRUE(posix::OpenDir("link"));
        EXPECT_FALSE(posix::OpenDir("only"));
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
