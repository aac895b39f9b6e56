// Text files: CR LF on disk, bounded reads whatever the file holds, and saves that replace the
// file whole or not at all: through links, keeping the file's mode, refusing what a direct write
// could not open, with every failure a system call can give (injected through the seam).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/posix/fault_hook.h"
#include "platform/posix/file_descriptor.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/textfile.h"
#include "tests/support/exception_text.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
// 1 MiB, longer than the lines of the tests that use it, so in them no line is damaged for its
// length.
constexpr std::size_t kAnyLength = 1 << 20;

// For tests that are not about limits: up to 1000 lines and 64 MiB in all.
TextLines ReadAll(const std::string& name)
{
    return ReadTextLines(name, 1000, kAnyLength, 64 * kAnyLength);
}

// A TextLines element is optional, empty for a damaged line. This turns plain strings into lines
// that were all read whole, for comparison with a result.
TextLines Taken(const Lines& lines)
{
    return TextLines(lines.begin(), lines.end());
}

// Names only, without "." and "..". Being a set, it compares equal whatever order the folder is
// listed in.
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// lstat describes a link itself and not its target. The result holds the file type as well as the
// permissions, so callers mask with 07777 or use the S_IS macros.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// The listing's own descriptor is counted each time, so compare two counts and do not read one
// alone.
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(TextFile, CrLfOnDiskAndEveryLineEndReadsBack)
{
    RunFolder folder(false);
    WriteTextLines("a.txt", {"one", "", "three"});
    // The empty middle line is kept as a bare CR LF, and the last line gets its line end too.
    EXPECT_EQ(folder.ReadFile("a.txt"), "one\r\n\r\nthree\r\n");
    EXPECT_EQ(ReadAll("a.txt"), Taken({"one", "", "three"}));

    const std::string longLine(100000, 'x');
    // Mixes a bare LF, a CR LF and a last line with no end at all; each must give one line without
    // its line end.
    folder.WriteFile("b.txt", "lf only\n" + longLine + "\r\nno end");
    EXPECT_EQ(ReadAll("b.txt"), Taken({"lf only", longLine, "no end"}));
    EXPECT_EQ(MessageOf([] { ReadAll("missing.inf"); }), "Cannot open file missing.inf");
}

TEST(TextFile, ReadsAtMostTheLinesAndBytesAskedForAndMarksLongLinesDamaged)
{
    // Empty: stands for a line that was there but could not be taken whole.
    const std::optional<std::string> damaged;
    struct Case {
        const char* name;
        std::string file;
        std::size_t maxBytes;
        TextLines lines;  // of at most 3 lines of at most 8 characters
    };
    // The length limit leaves out the line end: "12345678\r\n" fits 8, "123456789" does not, and
    // reading goes on with the next line. With a limit of 10 bytes "1234\n5678\n" ends exactly at
    // a line end, so both lines are whole. With 12, "ab" uses up the last bytes with no line end
    // seen, so it counts as cut, while with bytes to spare the same "ab" is a good last line.
    const Case cases[] = {
        {"lines of the longest length", "12345678\r\n12345678\n", 100, Taken({"12345678", "12345678"})},
        {"one character too many", "123456789\r\nab\n", 100, {damaged, "ab"}},
        {"one too many with a bare LF", "123456789\nab", 100, {damaged, "ab"}},
        {"a long last line without a line end", "a\n123456789", 100, {"a", damaged}},
        {"a CR that ends no line stays", "a\rb\r", 100, Taken({"a\rb\r"})},
        {"more lines than the table", "a\nb\nc\nd\ne\n", 100, Taken({"a", "b", "c"})},
        {"a long line is skipped to its end", std::string(50, 'x') + "\nz\n", 100, {damaged, "z"}},
        {"lines past the bytes are not read", std::string(120, 'x') + "\nz\n", 100, {damaged}},
        {"the bytes end at a line end", "1234\n5678\nabcd\n", 10, Taken({"1234", "5678"})},
        {"a line cut by the bytes is damaged", "1234\n5678\nab", 12, {"1234", "5678", damaged}},
        {"an empty file", "", 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(false);
        folder.WriteFile("t.inf", c.file);
        // 3 lines, 8 characters a line; only the byte limit varies between the cases.
        EXPECT_EQ(ReadTextLines("t.inf", 3, 8, c.maxBytes), c.lines);
    }
}

// Sums the bytes asked of read(2): an upper bound of what was read.
std::size_t bytesAsked = 0;
// Returning 0 lets each call go ahead; the hook only counts.
int CountReads(posix::Call call, int, unsigned long count)
{
    if (call == posix::Call::Read) bytesAsked += count;
    return 0;
}

TEST(TextFile, AHugeFileCostsNoMoreThanTheByteLimit)
{
    // A hundred times the limit below, so reading the whole file could not pass unnoticed.
    constexpr std::size_t kHuge = 100u << 20;
    constexpr std::size_t kLimit = 1u << 20;
    RunFolder folder(false);
    {
        // 100 MB of line feeds, written in large pieces.
        posix::FileDescriptor fd(::open("feeds.inf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const std::string piece(4u << 20, '\n');
        // 25 pieces of 4 MiB. A short write would leave the file smaller than the test claims, so
        // it stops the test.
        for (std::size_t done = 0; done < kHuge; done += piece.size())
            ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    {
        // One 100 MB line with no line end: a sparse file reads as zero bytes.
        posix::FileDescriptor fd(::open("line.inf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        // Sets the length without writing data, so the huge line costs next to no disk space.
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kHuge)), 0);
    }
    struct Case {
        const char* file;
        TextLines lines;
    };
    // The two ways to stop: the line feeds fill the table of 15 lines early, while the endless
    // line runs into the byte limit and leaves one damaged entry.
    const Case cases[] = {
        {"feeds.inf", Taken(Lines(15, ""))},
        {"line.inf", {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Set back for each file, since the sum is kept in a global.
        bytesAsked = 0;
        posix::SetHook(&CountReads);
        const TextLines lines = ReadTextLines(c.file, 15, 4096, kLimit);
        posix::SetHook(nullptr);
        EXPECT_EQ(lines, c.lines);
        EXPECT_LE(bytesAsked, kLimit);
    }
}

// Opening a FIFO in the plain way waits for the other end, so a reader or writer that did so would
// hang this test rather than fail it.
TEST(TextFile, NothingButARegularFileIsOpenedAndNoneBlocks)
{
    RunFolder folder(false);
    ASSERT_EQ(::mkfifo("fifo.inf", 0644), 0);
    fs::create_directory("folder.inf");
    // A link whose name looks ordinary: what counts is what it leads to, here a device.
    fs::create_symlink("/dev/null", "null.inf");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket.inf");
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Taken after the socket is made, so its descriptor is in both counts and only a leak in the
    // refusals shows.
    const int before = OpenDescriptors();
    for (const char* name : {"fifo.inf", "folder.inf", "null.inf", "socket.inf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MessageOf([&] { ReadAll(name); }), std::string("Cannot open file ") + name);
        // The text differs from that of a read: "create" for saving, "open" for reading.
        EXPECT_EQ(MessageOf([&] { WriteTextLines(name, {"x"}); }), std::string("Cannot create file ") + name);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // The FIFO is still a FIFO and the link still a link: a refused save put no regular file in
    // their place.
    EXPECT_TRUE(S_ISFIFO(ModeOf("fifo.inf")));
    EXPECT_TRUE(S_ISLNK(ModeOf("null.inf")));
    ::close(socketFd);
}

TEST(TextFile, FailedWriteRaisesAndLeavesTheOldFile)
{
    RunFolder folder(false);
    WriteTextLines("keep.inf", {"old"});
    // The file stays writable but its folder does not. A save needs a new temporary in the folder
    // and a rename there, so it must fail.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Root may write whatever the mode says, so the failure cannot be brought about this way.
    if (::access(folder.Path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore the folder's mode";
    EXPECT_EQ(MessageOf([] { WriteTextLines("keep.inf", {"new"}); }), "Cannot create file keep.inf");
    EXPECT_EQ(folder.ReadFile("keep.inf"), "old\r\n");
}

TEST(TextFile, AFailedReplaceLeavesNoTemporaryFileBehind)
{
    RunFolder folder(false);
    std::filesystem::create_directory("taken.inf");  // nothing can be renamed over a folder, even by root
    EXPECT_EQ(MessageOf([] { WriteTextLines("taken.inf", {"new"}); }), "Cannot create file taken.inf");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++entries;
    // Just the folder "taken.inf" itself; a temporary left behind would make it 2.
    EXPECT_EQ(entries, 1);
}

// The save is always asked for by the name "s.inf". Renaming straight onto that name would replace
// the link by a file, so the link must first be followed to its end.
TEST(TextFile, ASaveThroughALinkReachesItsTargetAndTheLinkStays)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link name, what it leads to
        const char* target;                                       // the file the save must land in
        bool targetExists;
    };
    // In the last case "s.inf" leads to "keep/up.inf", whose text "real.inf" counts from "keep"
    // and not from the current folder: the save must land in keep/real.inf. The third case leads
    // to a name that does not exist yet, which the save must create.
    const Case cases[] = {
        {"relative link into a folder", {{"s.inf", "keep/real.inf"}}, "keep/real.inf", true},
        {"link to a link", {{"s.inf", "hop.inf"}, {"hop.inf", "keep/real.inf"}}, "keep/real.inf", true},
        {"link leading to no file yet", {{"s.inf", "keep/new.inf"}}, "keep/new.inf", false},
        {"relative to the link's own folder", {{"s.inf", "keep/up.inf"}, {"keep/up.inf", "real.inf"}}, "keep/real.inf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(false);
        fs::create_directory("keep");
        if (c.targetExists) folder.WriteFile(c.target, "old\r\n");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        // 0640 differs from the 0644 of a new file, so the check below can tell a kept mode from a
        // default one.
        if (c.targetExists) ::chmod(c.target, 0640);
        WriteTextLines("s.inf", {"new"});
        EXPECT_EQ(folder.ReadFile(c.target), "new\r\n");
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(S_ISLNK(ModeOf(link))) << link;
            // The text inside the link is compared as well, so a link made anew with another path
            // would be noticed.
            EXPECT_EQ(fs::read_symlink(link), to);
        }
        EXPECT_EQ(ModeOf(c.target) & 07777, c.targetExists ? 0640u : 0644u);
        // Nothing but the links and the target: no temporary left beside either.
        std::set<std::string> expected = {"keep"};
        // Links with a slash in their name lie in "keep" and are covered by the count after this.
        for (const auto& [link, to] : c.links)
            if (std::string(link).find('/') == std::string::npos) expected.insert(link);
        EXPECT_EQ(Entries("."), expected);
        // "keep" holds just the target, except in the case where the link up.inf lies beside it.
        EXPECT_EQ(Entries("keep").size(), std::string(c.name).starts_with("relative to") ? 2u : 1u);
    }
}

// The replacement is a new file, so the old mode has to be carried over to it; a refused save must
// leave text and mode alone.
TEST(TextFile, AnExistingFileKeepsItsModeAndAReadOnlyOneIsNotReplaced)
{
    struct Case {
        mode_t mode;
        bool replaced;
    };
    // Root passes every test of the mode: a file without any write permission is read-only even so.
    const Case cases[] = {
        {0600, true}, {0640, true}, {0664, true}, {0620, true}, {0444, false}, {0400, false}, {0555, false},
    };
    for (const Case& c : cases) {
        // Shown in decimal: 0600 appears as 384.
        SCOPED_TRACE(std::to_string(c.mode));
        RunFolder folder(false);
        folder.WriteFile("m.inf", "old\r\n");
        ASSERT_EQ(::chmod("m.inf", c.mode), 0);
        const std::string message = MessageOf([] { WriteTextLines("m.inf", {"new"}); });
        // "(no exception)" is what MessageOf gives when nothing was thrown.
        EXPECT_EQ(message, c.replaced ? "(no exception)" : "Cannot create file m.inf");
        EXPECT_EQ(folder.ReadFile("m.inf"), c.replaced ? "new\r\n" : "old\r\n");
        EXPECT_EQ(ModeOf("m.inf") & 07777, c.mode);
        EXPECT_EQ(Entries("."), std::set<std::string>{"m.inf"});
    }
}

// Fails the n-th attempt of one call (counted from 0) with an errno, and records the order of
// the calls a save makes, naming an fsync of a folder apart from one of a file.
struct SaveFault {
    posix::Call call = posix::Call::Open;
    // -1 matches no attempt, so a default SaveFault records the order and fails nothing.
    int failAttempt = -1;
    int error = 0;
    // Attempts of `call` so far; it must start at 0 for each save.
    int seen = 0;
    // Only fsync and rename are noted, the calls whose order decides what lasts after a crash.
    std::vector<std::string> order;
};
// Global because the hook is a plain function pointer and has no other way to reach its settings.
SaveFault fault;

// Records first and decides afterwards, so an attempt that is made to fail is still in the order.
int InjectSaveFault(posix::Call call, int fd, unsigned long)
{
    struct stat info {};
    // The descriptor tells whether a file or a folder is being synced. fstat is called directly
    // and not through the seam, so the hook does not call itself.
    if (call == posix::Call::Fsync) fault.order.push_back(::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? "fsync folder" : "fsync file");
    if (call == posix::Call::Rename) fault.order.push_back("rename");
    if (call != fault.call) return 0;
    // Compares, then counts: with failAttempt 1 the first attempt sees 0 and passes, the second
    // sees 1 and fails, and later ones pass again.
    return fault.seen++ == fault.failAttempt ? fault.error : 0;
}

TEST(TextFile, EveryFailureOfASaveIsReportedAndLeavesOneWholeFile)
{
    using posix::Call;
    struct Case {
        const char* name;
        Call call;
        int failAttempt;
        int error;
        bool reported;
        const char* file;  // what the file holds afterwards
    };
    // The rename is the dividing line: a failure up to it leaves "old", one after it finds "new"
    // in place. Fsync attempt 0 is the file, attempt 1 its folder. EINVAL for the folder means the
    // file system offers no such sync and is not reported. EINTR hits only the first attempt, so
    // the retry succeeds and the save counts as good.
    const Case cases[] = {
        {"no temporary file", Call::Mkstemp, 0, EMFILE, true, "old\r\n"},
        {"disk full", Call::Write, 0, ENOSPC, true, "old\r\n"},
        {"write error", Call::Write, 0, EIO, true, "old\r\n"},
        {"file not synced", Call::Fsync, 0, EIO, true, "old\r\n"},
        {"mode not kept", Call::Fchmod, 0, EPERM, true, "old\r\n"},
        {"late error at close", Call::Close, 0, EIO, true, "old\r\n"},
        {"rename refused", Call::Rename, 0, EIO, true, "old\r\n"},
        // The file is in place, but the rename may not last a crash: the save says so.
        {"folder not synced", Call::Fsync, 1, EIO, true, "new\r\n"},
        {"folder sync not offered", Call::Fsync, 1, EINVAL, false, "new\r\n"},
        {"interrupted write", Call::Write, 0, EINTR, false, "new\r\n"},
        {"interrupted fsync", Call::Fsync, 0, EINTR, false, "new\r\n"},
        {"interrupted rename", Call::Rename, 0, EINTR, false, "new\r\n"},
        {"interrupted temporary", Call::Mkstemp, 0, EINTR, false, "new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(false);
        // Written before the hook is installed, so its calls are not counted as attempts of the
        // save under test.
        WriteTextLines("f.inf", {"old"});
        const int before = OpenDescriptors();
        fault = {c.call, c.failAttempt, c.error, 0, {}};
        posix::SetHook(&InjectSaveFault);
        const std::string message = MessageOf([] { WriteTextLines("f.inf", {"new"}); });
        // Removed before the checks, so that they run without injected failures.
        posix::SetHook(nullptr);
        EXPECT_EQ(message, c.reported ? "Cannot create file f.inf" : "(no exception)");
        EXPECT_EQ(folder.ReadFile("f.inf"), c.file);
        // Whether the save failed or not, its temporary is gone.
        EXPECT_EQ(Entries("."), std::set<std::string>{"f.inf"});
        // Failed paths must give back their descriptors too, even where the close itself reported
        // the error.
        EXPECT_EQ(OpenDescriptors(), before);
    }
    // A whole save: the file synced, renamed into place, then its folder synced.
    RunFolder folder(false);
    fault = {};
    posix::SetHook(&InjectSaveFault);
    WriteTextLines("f.inf", {"new"});
    posix::SetHook(nullptr);
    // Syncing the file first keeps a crash from leaving the new name on unwritten data; syncing
    // the folder last makes the rename itself last.
    EXPECT_EQ(fault.order, (Lines{"fsync file", "rename", "fsync folder"}));
}

// To be removed an entry must pass every test at once: the name is a dot, the file's name, a dot
// and six letters or digits; it is a regular file; and it is older than the given age. Most
// entries below miss just one of these.
TEST(TextFile, OnlyOwnStaleTemporariesAreRemoved)
{
    RunFolder folder(false);
    fs::create_directory("elsewhere");
    folder.WriteFile("elsewhere/target", "keep");
    struct Entry {
        const char* name;
        enum { File, Folder, Link } kind;
        bool old;
        bool removed;
    };
    // "folder" and "link01" are six characters long on purpose: their names fit the pattern, so
    // only their type keeps them.
    const Entry entries[] = {
        {".s.inf.aB3xY9", Entry::File, true, true},
        {".s.inf.000000", Entry::File, true, true},
        {".s.inf.aB3xY8", Entry::File, false, false},   // may be a save running now
        {".s.inf.aB3xY", Entry::File, true, false},     // five letters
        {".s.inf.aB3xY99", Entry::File, true, false},   // seven letters
        {".s.inf.aB-xY9", Entry::File, true, false},    // not a letter mkstemp uses
        {"s.inf.aB3xY9", Entry::File, true, false},     // no leading dot
        {".t.inf.aB3xY9", Entry::File, true, false},    // another file's
        {".s.inf.folder", Entry::Folder, true, false},
        {".s.inf.link01", Entry::Link, true, false},    // a link, and what it leads to, stay
    };
    // Two minutes against the limit of 60 seconds used below; entries not set back are only
    // moments old.
    const auto old = std::chrono::system_clock::now() - std::chrono::minutes(2);
    // utimensat takes the access time first, then the time of last change; both are set back.
    const timespec oldTimes[2] = {{std::chrono::system_clock::to_time_t(old), 0}, {std::chrono::system_clock::to_time_t(old), 0}};
    for (const Entry& e : entries) {
        if (e.kind == Entry::File) folder.WriteFile(e.name, "x");
        if (e.kind == Entry::Folder) fs::create_directory(e.name);
        if (e.kind == Entry::Link) fs::create_symlink("elsewhere/target", e.name);
        if (e.old) {
            // Without AT_SYMLINK_NOFOLLOW the time of the link's target would be set instead. The
            // link would then look fresh, and its staying would prove nothing about links.
            ASSERT_EQ(::utimensat(AT_FDCWD, e.name, oldTimes, AT_SYMLINK_NOFOLLOW), 0) << e.name;
        }
    }
    RemoveStaleTemporaries("s.inf", std::chrono::seconds(60));
    // symlink_status looks at the entry itself, so a link counts as present whatever became of its
    // target.
    for (const Entry& e : entries) EXPECT_EQ(!fs::exists(fs::symlink_status(e.name)), e.removed) << e.name;
    EXPECT_EQ(folder.ReadFile("elsewhere/target"), "keep");
}

}  // namespace
