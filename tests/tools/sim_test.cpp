// kestrov-sim: the stream it sends is in the device format, and its port link comes and goes
// with it.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <cctype>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

// Asks about the link itself, not its target, so a link whose terminal is already gone still
// counts. The error code overload turns a missing directory into plain false instead of an
// exception, which the polling in WaitUntil needs while the simulator is still starting.
bool LinkExists(const std::string& link)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(link, ec));
}

// Opens the simulator's line as a serial program does (exclusively, raw) and reads until the
// simulator hangs up.
std::string ReadUntilHangUp(const std::string& link)
{
    // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK makes an
    // empty line answer EAGAIN, so the only place this function waits is the poll below, with its
    // time limit.
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The message travels back as if it were stream content, so the caller's comparison fails and
    // prints the reason.
    if (fd < 0) return "<cannot open " + link + ">";
    ::ioctl(fd, TIOCEXCL);
    // Without raw mode the terminal would hold bytes back until a newline, echo them to the
    // simulator and turn a carriage return into a newline. Readings without line ends and the
    // "\r\n" of the sequence test both depend on this.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    std::string bytes;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 30 seconds limit each silence, not the whole stream. When they run out, what has
        // arrived so far is returned and the caller's check fails instead of the test hanging.
        if (::poll(&p, 1, 30000) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // EAGAIN only means nothing is there yet, so the loop polls again. The hang-up shows as a
        // read of zero or as another error (EIO on a Linux pseudo-terminal).
        if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EAGAIN) break;
    }
    ::close(fd);
    return bytes;
}

// The text has the pattern's shape: 'd' stands for a digit, anything else for itself.
bool Matches(std::string_view text, std::string_view pattern)
{
    // Equal lengths are required first, so that one index is valid in both views below.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters: isdigit is undefined for a negative char, which line noise above 0x7F
        // can be. For example, "01,00V0,100A" fits "dd,ddVd,dddA", while "01.00V0.100A" fails at
        // index 2.
        const bool ok = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == pattern[i];
        if (!ok) return false;
    }
    return true;
}

// The stream is exactly count readings of that shape.
bool AllReadings(const std::string& stream, std::string_view pattern, int count)
{
    // The exact length rules out a cut or extra reading at either end and keeps each substr below
    // at full width: 30 readings of 12 characters must be 360 bytes. An empty stream with a count
    // of 0 passes.
    if (stream.size() != pattern.size() * static_cast<std::size_t>(count)) return false;
    for (std::size_t at = 0; at < stream.size(); at += pattern.size())
        if (!Matches(std::string_view(stream).substr(at, pattern.size()), pattern)) return false;
    return true;
}

class Sim : public ::testing::Test {
protected:
    // Must stay declared before dir, whose initializer calls folder.Path().
    RunFolder folder{false};
    std::string dir = folder.Path() + "/ports";
};

TEST_F(Sim, StreamsReadingsInTheDeviceFormat)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* reading;
    } const cases[] = {
        {"comma", {}, "dd,ddVd,dddA"},
        {"point", {"--point"}, "dd.ddVd.dddA"},
        {"line feeds", {"--newline"}, "dd,ddVd,dddA\n"},
        {"paced to 9600 baud", {"--baud", "9600"}, "dd,ddVd,dddA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--dir", dir, "--name", "COM4", "--count", "30"};
        // Pacing and --fast are kept apart. Only the first option is looked at, so a new case with
        // --baud has to put it first.
        if (c.options.empty() || c.options[0] != "--baud") args.push_back("--fast");
        args.insert(args.end(), c.options.begin(), c.options.end());
        SimProcess sim(args);
        // The link's appearance is the sign that the line can be opened; opening earlier would
        // return the "cannot open" text.
        ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM4"); }));
        // Read to the hang-up before waiting for the exit, because the simulator's drain waits for
        // its bytes to be taken.
        const std::string stream = ReadUntilHangUp(dir + "/COM4");
        EXPECT_EQ(sim.Wait(), 0);
        EXPECT_TRUE(AllReadings(stream, c.reading, 30)) << stream;
        EXPECT_FALSE(LinkExists(dir + "/COM4")) << "the link is removed at the end";
    }
}

TEST_F(Sim, ReadingsLookLikeABenchSupply)
{
    // --point is needed for the arithmetic below: in the default C locale std::stod stops at a
    // comma and would read "12,03" as 12. Without --name the link is COM1.
    SimProcess sim({"--dir", dir, "--fast", "--count", "200", "--point"});
    ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM1"); }));
    const std::string stream = ReadUntilHangUp(dir + "/COM1");
    ASSERT_EQ(sim.Wait(), 0);
    ASSERT_TRUE(AllReadings(stream, "dd.ddVd.dddA", 200)) << stream;
    int count = 0;
    // Both start outside or at the edge of what the shape can hold (0.000 to 9.999), so the first
    // reading replaces the lowest.
    double lowestCurrent = 10;
    double highestCurrent = 0;
    // Twelve is the length of "dd.ddVd.dddA". In "12.03V1.250A" the volts are the 5 characters
    // from 0, the V is at 5 and the amperes are the 5 characters from 6.
    for (std::size_t at = 0; at < stream.size(); at += 12) {
        const double volts = std::stod(stream.substr(at, 5));
        const double amps = std::stod(stream.substr(at + 6, 5));
        EXPECT_NEAR(volts, 12.0, 0.3);
        lowestCurrent = std::min(lowestCurrent, amps);
        highestCurrent = std::max(highestCurrent, amps);
        ++count;
    }
    EXPECT_EQ(count, 200);
    EXPECT_GT(highestCurrent - lowestCurrent, 0.5) << "the load steps";
}

// A timed run at full speed ends by itself, and the count it reports is what the reader got:
// the soak scripts compare it with the rows recorded.
TEST_F(Sim, ATimedRunReportsTheReadingsItSent)
{
    const std::string output = folder.Path() + "/sim.out";
    SimProcess sim({"--dir", dir, "--fast", "--seconds", "0.3"}, output);
    ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM1"); }));
    const std::string stream = ReadUntilHangUp(dir + "/COM1");
    ASSERT_EQ(sim.Wait(), 0);
    // Read only after the process has ended, so that its closing report is in the file.
    const std::string report = ReadWholeFile(output);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(report, match, std::regex(R"(kestrov-sim: (\d+) readings sent\n)"))) << report;
    const int sent = std::stoi(match[1].str());
    // AllReadings accepts an empty stream for a count of 0, so a run that sent nothing has to be
    // caught here.
    EXPECT_GT(sent, 0) << report;
    EXPECT_TRUE(AllReadings(stream, "dd,ddVd,dddA", sent)) << report << stream.size() << " bytes";
}

TEST_F(Sim, ASequenceFileIsSentExactly)
{
    // Mixes a bare newline, a "\r\n", noise and an unfinished reading at the end, so any
    // reformatting, line end translation or trimming on the way changes the result.
    const std::string bytes = "01,00V0,100A\n02,00V0,200A\r\nnoise 03,00V";
    folder.WriteFile("sequence.txt", bytes);
    SimProcess sim({"--dir", dir, "--sequence", folder.Path() + "/sequence.txt", "--once", "--fast"});
    ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM1"); }));
    EXPECT_EQ(ReadUntilHangUp(dir + "/COM1"), bytes);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(Sim, AnErrorRateOfOneSpoilsEveryReading)
{
    SimProcess sim({"--dir", dir, "--fast", "--count", "50", "--error-rate", "1"});
    ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM1"); }));
    const std::string stream = ReadUntilHangUp(dir + "/COM1");
    ASSERT_EQ(sim.Wait(), 0);
    // Each reading ends at its "A"; none of them may pass as voltage and current.
    int readings = 0;
    // Cuts the stream after each 'A', so the count of 50 holds only if each spoiled reading still
    // carries exactly one 'A'. Bytes after the last one are not looked at.
    for (std::size_t start = 0, end; (end = stream.find('A', start)) != std::string::npos; start = end + 1) {
        const std::string reading = stream.substr(start, end + 1 - start);
        EXPECT_FALSE(Matches(reading, "dd,ddVd,dddA")) << reading;
        ++readings;
    }
    EXPECT_EQ(readings, 50);
}

TEST_F(Sim, ASignalEndsItAndRemovesTheLink)
{
    // No count or duration is given and no reader opens the line, so the signal has to end the run
    // without anyone taking the bytes.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SimProcess sim({"--dir", dir});
        ASSERT_TRUE(WaitUntil([&] { return LinkExists(dir + "/COM1"); }));
        EXPECT_TRUE(fs::read_symlink(dir + "/COM1").string().starts_with("/dev/pts/"));
        sim.Signal(signal);
        // Exit status 0 means the signal was handled as an orderly end; the link's removal depends
        // on that.
        EXPECT_EQ(sim.Wait(), 0);
        EXPECT_FALSE(LinkExists(dir + "/COM1"));
    }
}

TEST_F(Sim, ReplacesAStaleSimulatorLinkButNotAUsersLink)
{
    fs::create_directories(dir);
    // A dangling link into /dev/pts stands for one left behind by an earlier simulator.
    fs::create_symlink("/dev/pts/9999", dir + "/COM1");
    {
        SimProcess sim({"--dir", dir});
        // Waits for the target to change, since LinkExists would already be true for the stale
        // link.
        ASSERT_TRUE(WaitUntil([&] { return fs::read_symlink(dir + "/COM1") != "/dev/pts/9999"; }));
    }
    // The inner scope has ended the simulator by now, and its own link must be gone with it.
    EXPECT_FALSE(LinkExists(dir + "/COM1"));

    // This target is outside /dev/pts, so the simulator has to refuse: it exits by itself with 1,
    // without a signal, and leaves the link as it was.
    fs::create_symlink("/dev/ttyUSB0", dir + "/COM2");
    SimProcess sim({"--dir", dir, "--name", "COM2"});
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_EQ(fs::read_symlink(dir + "/COM2"), "/dev/ttyUSB0");
}

}  // namespace
