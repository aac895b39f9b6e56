/*
 * Checks the start options at three depths: the parser called directly, the options applied to the
 * windows inside the test process, and the built program run as a child process. The parser's
 * outcome either lets the program run with its options or ends it with a text and an exit status.
 * Applied options set the controls of the Config panel, while connecting waits for the event loop,
 * which these tests turn by hand. Where a meter is needed, a simulator or a pseudo-terminal stands
 * in for it. Relative paths such as "ports/COM1" lead into the run folder, so that folder is made
 * before anything that uses them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "reading/reading_state.h"
#include "tests/support/program.h"
#include "tests/support/pty.h"
#include "tests/support/tool_process.h"
#include "tests/support/lcd_probe.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"
#include "tests/support/csv_rows.h"

namespace {

// In the order of the speed list, so the place of a speed is its index: 2400 is 0, 9600 is 3 and
// 115200 is 8. The error messages join the speeds with spaces as here, whereas the help joins them
// with "|".
const std::string kSpeeds = "2400 4800 7200 9600 14400 19200 38400 57600 115200";

// Feeds argument lists straight to the parser, so no window or port is involved. A refused line
// must give status 2 and its words in err, with nothing in out.
TEST(CommandLine, EveryOptionAndBadValue)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program's name
        bool run;
        int status;
        std::string err;  // exactly, when not run; empty otherwise
        // Indexes into the lists, not the numbers the user typed: COM3 is 2 and 115200 is 8. Empty
        // means the option was not given, which must stay distinct from 0, the index of COM1 and
        // of 2400.
        std::optional<int> port = {}, speed = {};
        bool connect = false, record = false;
    };
    // Port names match by exact case, so com1 is refused. "--speed=" has a value, an empty one,
    // and gets the message for a bad value, while a bare "--speed" at the end gets the one for a
    // missing value.
    const Case cases[] = {
        {"nothing", {}, true, 0, "", {}, {}, false, false},
        {"port", {"--port", "COM3"}, true, 0, "", 2, {}, false, false},
        {"port with =", {"--port=COM1"}, true, 0, "", 0, {}, false, false},
        {"speed", {"--speed", "115200"}, true, 0, "", {}, 8, false, false},
        {"slowest speed", {"--speed=2400"}, true, 0, "", {}, 0, false, false},
        {"all", {"--port", "COM4", "--speed", "9600", "--connect", "--record"}, true, 0, "", 3, 3, true, true},
        {"the last port counts", {"--port", "COM1", "--port", "COM2"}, true, 0, "", 1, {}, false, false},
        {"port past the list", {"--port", "COM5"}, false, 2, "kestrov: --port must be one of COM1 COM2 COM3 COM4\n"},
        {"port in lower case", {"--port", "com1"}, false, 2, "kestrov: --port must be one of COM1 COM2 COM3 COM4\n"},
        {"a device path for a port", {"--port", "/dev/ttyUSB0"}, false, 2,
         "kestrov: --port must be one of COM1 COM2 COM3 COM4\n"},
        {"speed not in the list", {"--speed", "9601"}, false, 2, "kestrov: --speed must be one of " + kSpeeds + "\n"},
        {"speed not a number", {"--speed", "fast"}, false, 2, "kestrov: --speed must be one of " + kSpeeds + "\n"},
        {"empty speed", {"--speed="}, false, 2, "kestrov: --speed must be one of " + kSpeeds + "\n"},
        {"missing value", {"--speed"}, false, 2,
         "kestrov: Missing value after '--speed'. (kestrov --help lists the options)\n"},
        {"unknown option", {"--baud", "9600"}, false, 2,
         "kestrov: Unknown option 'baud'. (kestrov --help lists the options)\n"},
        {"stray argument", {"COM1"}, false, 2,
         "kestrov: Unexpected argument 'COM1'. (kestrov --help lists the options)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser expects the program's name first, as in argv, and the cases leave it out.
        std::vector<std::string> args{"kestrov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLineOutcome o = ReadCommandLine(args);
        EXPECT_EQ(o.run, c.run);
        EXPECT_EQ(o.exitStatus, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        // The options are compared only for a line that lets the program run.
        if (!c.run) continue;
        EXPECT_EQ(o.options.portIndex, c.port);
        EXPECT_EQ(o.options.speedIndex, c.speed);
        EXPECT_EQ(o.options.connect, c.connect);
        EXPECT_EQ(o.options.record, c.record);
    }
}

TEST(CommandLine, HelpAndVersionPrintAndEnd)
{
    // A valid option before --version does not keep the program from printing and ending.
    const CommandLineOutcome version = ReadCommandLine({"kestrov", "--port", "COM2", "--version"});
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "kestrov 1.3\n");
    const CommandLineOutcome help = ReadCommandLine({"kestrov", "--help"});
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* part : {"--port COM1|COM2|COM3|COM4", "--speed 2400|4800|", "|115200", "--connect", "--record",
                             "--version"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

// --help, byte for byte as it has always read.
TEST(CommandLine, HelpReadsAsBefore)
{
    // The comparison covers spacing and line breaks too, so a new option, port or speed in the
    // help has to be added here as well.
    EXPECT_EQ(ReadCommandLine({"kestrov", "--help"}).out,
              "Usage: kestrov [options]\n"
              "Shows the readings of a serial volt/amp meter.\n"
              "\n"
              "  --port COM1|COM2|COM3|COM4\n"
              "                 the port for this run, as if chosen in the Config panel\n"
              "  --speed 2400|4800|7200|9600|14400|19200|38400|57600|115200\n"
              "                 the line speed for this run, likewise\n"
              "  --connect      connect to the port once the window is up\n"
              "  --record       start a recording at start\n"
              "  --help         show this help and end\n"
              "  --version      show the version and end\n");
}

// Every option of the table is read, its value after "=" or as the next word; a switch given a
// value is refused.
TEST(CommandLine, ValuesEitherWayAndNoneOnASwitch)
{
    // The two lines differ in the order of the switches and in which option takes its value after
    // "=", and must give the same result: COM2 is index 1 and 9600 is index 3.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"kestrov", "--port=COM2", "--speed", "9600", "--connect", "--record"},
             {"kestrov", "--port", "COM2", "--speed=9600", "--record", "--connect"},
         }) {
        SCOPED_TRACE(args[1]);
        const CommandLineOutcome o = ReadCommandLine(args);
        ASSERT_TRUE(o.run) << o.err;
        EXPECT_EQ(o.options.portIndex, 1);
        EXPECT_EQ(o.options.speedIndex, 3);
        EXPECT_TRUE(o.options.connect);
        EXPECT_TRUE(o.options.record);
    }
    // --help and --version are in the list too: with a value they are refused with status 2
    // instead of printing.
    for (const char* option : {"--connect", "--record", "--help", "--version"}) {
        SCOPED_TRACE(option);
        const CommandLineOutcome o = ReadCommandLine({"kestrov", std::string(option) + "=yes"});
        EXPECT_FALSE(o.run);
        EXPECT_EQ(o.exitStatus, 2);
        EXPECT_EQ(o.err, "kestrov: Unexpected value after '" + std::string(option) +
                             "'. (kestrov --help lists the options)\n");
    }
    // Walks the parser's own table, so a row added there is tried without a change here. Only err
    // is compared, which also suits an option that prints and ends.
    for (const OptionRow& row : KestrovOptionTable()) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"kestrov", row.name};
        // The first choice is a valid value by definition. at() throws when a row takes a value
        // but lists no choices, and that fails the test.
        if (row.TakesValue()) args.push_back(row.choices.at(0));
        EXPECT_EQ(ReadCommandLine(args).err, "");
    }
}

// What the built program does with a command line, run without any display: a refused line
// must end before a window (or the display connection) is tried.
struct ProgramRun {
    // The exit status, or -1 when the command did not exit normally.
    int status;
    // Standard output and standard error together, in the order they were written.
    std::string out;
};

// Runs the built program through the shell and collects what it prints. The arguments go into the
// command unquoted, so the shell splits them into words; pass only plain literals.
ProgramRun RunProgram(const std::string& args)
{
    // With xcb forced and no display to reach, a program that got as far as starting the toolkit
    // would fail there with other words and another status.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " KESTROV_PICTURES_DIR
                                "/kestrov " + args + " 2>&1";
    // The pointer closes the pipe if anything below throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ProgramRun run{-1, ""};
    char buffer[4096];
    // Reads to the end before closing, so the child can write all of its output whatever its
    // length.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) run.out.append(buffer, n);
    // release() gives up ownership, so the pipe is closed once and the status pclose returns is
    // kept.
    const int raw = pclose(pipe.release());
    // The raw value is a wait status with the exit code packed inside, so it must be unpacked
    // before it is compared with 2 or 0.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// The output must match exactly, so even one warning from the toolkit next to the expected line
// fails the case.
TEST(CommandLine, TheProgramEndsBeforeAnyWindowWithTheWords)
{
    struct Case {
        const char* args;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"--speed 300", 2, "kestrov: --speed must be one of " + kSpeeds + "\n"},
        {"--port COM9 --connect", 2, "kestrov: --port must be one of COM1 COM2 COM3 COM4\n"},
        {"--version", 0, "kestrov 1.3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.output);
    }
}

// Started with its standard descriptors closed (from cron, after `>&-`), the program opens
// /dev/null on them before anything else, so the port it connects to (and every file) gets a
// number of its own and no warning of the toolkit ever goes down the serial line.
TEST(CommandLine, ClosedStandardDescriptorsAreDevNullBeforeThePortOpens)
{
    RunFolder folder;
    PtyDevice line("COM1");
    ToolLaunch launch;
    launch.arguments = {"--port", "COM1", "--connect"};
    launch.closedDescriptors = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    launch.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    ToolProcess program(KESTROV_PICTURES_DIR "/kestrov", launch);
    const std::string fds = "/proc/" + std::to_string(program.Pid()) + "/fd";
    // Where a descriptor of the child leads. A closed descriptor gives an empty string instead of
    // an exception, since descriptors can come and go while they are looked at.
    const auto Target = [&](const std::string& fd) {
        std::error_code error;
        return std::filesystem::read_symlink(fds + "/" + fd, error).string();
    };
    // The port is open once one of the program's descriptors leads to the line.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The error code keeps a folder that cannot be opened from throwing; the wait then
            // just tries again.
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(fds, error))
                if (Target(entry.path().filename().string()) == line.Path()) return true;
            return false;
        },
        std::chrono::seconds(30)));
    // open() hands out the lowest free number, so without /dev/null on 0, 1 and 2 the first files
    // opened would land there.
    for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(Target(fd), "/dev/null") << "descriptor " << fd;
    program.Signal(SIGTERM);
    EXPECT_NE(program.Wait(), -1);
}

// Follows one choice from the options to the panel's controls, then to the stored settings and the
// file. The first two steps must leave the stored values alone.
TEST(CommandLine, PortAndSpeedAreThePanelsChoiceAndReachTheFileOnlyWhenItCloses)
{
    RunFolder folder;
    Program program;
    const std::string before = folder.ReadFile("Kestrov.inf");
    // Index 2 is COM3 and index 8 is 115200, both different from the stored 0 and 5, so a value
    // saved too early would show.
    ApplyStartOptions({.portIndex = 2, .speedIndex = 8, .connect = false, .record = false});
    EXPECT_EQ(Config->RadioGroup1->ItemIndex(), 2);
    EXPECT_EQ(Config->ComboBox1->ItemIndex(), 8);
    Form1->BackLightBtn->Click();  // another save leaves the stored port and speed alone
    EXPECT_EQ(Setting(SettingPort), "0");
    EXPECT_EQ(Setting(SettingSpeed), "5");
    Config->Show();
    // This click is what stores the panel's choice: the settings hold 0 and 5 before it, 2 and 8
    // after it.
    Config->SpeedButton1->Click();
    EXPECT_EQ(Setting(SettingPort), "2");
    EXPECT_EQ(Setting(SettingSpeed), "8");
    // The file keeps a label on one line and its value on the next, with CRLF line ends, so the
    // search must include them.
    EXPECT_NE(folder.ReadFile("Kestrov.inf").find("COM Port:\r\n2\r\nSpeed:\r\n8\r\n"), std::string::npos);
}

TEST(CommandLine, ConnectRunsOnceTheLoopRunsAndAnAbsentPortGivesTheDesignedError)
{
    RunFolder folder;
    // Reconnecting off: an absent port is not waited for.
    folder.WriteFile("Kestrov.ini", "[Connection]\nReconnect=false\n");
    std::filesystem::create_directory(folder.Path() + "/ports");
    // A dangling link: the name COM4 is there, but opening it fails because its target does not
    // exist.
    std::filesystem::create_symlink("/nonexistent/kestrov-test-device", folder.Path() + "/ports/COM4");
    Program program;
    // Only asks for the connection; the attempt is made when the event loop next runs, so an error
    // cannot come up before the window does.
    ApplyStartOptions({.portIndex = 3, .speedIndex = {}, .connect = true, .record = false});
    EXPECT_TRUE(program.errors.empty()) << "nothing before the loop runs";
    QApplication::processEvents();
    // Asserted, since the next line indexes the first error.
    ASSERT_EQ(program.errors.size(), 1u);
    // rfind with position 0 tests whether the message starts with these words; what follows them
    // is left open.
    EXPECT_EQ(program.errors[0].rfind("Cannot open COM4: no such device.", 0), 0u) << program.errors[0];
    // After the failed attempt the user can press Connect again.
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
}

TEST(CommandLine, ConnectWithTheDevicePresentShowsItsReadingsOnThePortAndSpeedGiven)
{
    RunFolder folder;
    // The meter's line has decimal commas and carries only voltage and current.
    folder.WriteFile("sequence.txt", "12,34V1,234A\n");
    // The simulated line speed has to agree with speedIndex 3 below, which is 9600.
    SimProcess sim({"--dir", "ports", "--name", "COM2", "--sequence", "sequence.txt", "--baud", "9600", "--rate", "40"});
    // The link shows that the simulator has set up its port; connecting sooner could find no
    // device.
    ASSERT_TRUE(WaitUntil([] { return std::filesystem::is_symlink("ports/COM2"); }));
    Program program;
    ApplyStartOptions({.portIndex = 1, .speedIndex = 3, .connect = true, .record = false});
    EXPECT_FALSE(ConnectedFlag) << "nothing before the loop runs";
    // Two display rows of 16 cells. The second is worked out from the readings: 12.34 V times
    // 1.234 A is 15.23 W, and 12.34 V divided by 1.234 A is 10.0 ohm.
    const std::string readings = std::string(" 12.34V  1.234A ") + " 15.23W   10.0O ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Turns the event loop while waiting, because the queued connection and the display updates
    // need it; a plain sleep would never see the readings.
    while (ReadCells(program.GrabMain()) != readings && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Compared again after the loop, so running out of time reports the cells actually shown.
    EXPECT_EQ(ReadCells(program.GrabMain()), readings);
    EXPECT_TRUE(ConnectedFlag);
    EXPECT_FALSE(Form1->ConnectBtn->Enabled());
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

// A signal whose default would end the program where it stands (a stray SIGUSR2 or SIGALRM, as
// SIGTERM) ends it as Exit does instead: the recording's rows waiting for their once-a-second write
// are written, the signal is named on standard error, and the exit status is 0. SIGPIPE is dropped.
TEST(CommandLine, AStopSignalEndsTheProgramAsExitDoesWithTheRecordingWhole)
{
    struct Case {
        std::vector<int> sent;  // the last one ends it
        const char* named;
    };
    // In the last case the program must outlive SIGPIPE and end on the SIGTERM that follows it.
    const Case cases[] = {{{SIGUSR2}, "SIGUSR2"}, {{SIGALRM}, "SIGALRM"}, {{SIGPIPE, SIGTERM}, "SIGTERM"}};
    for (const Case& c : cases) {
        RunFolder folder;
        folder.WriteFile("sequence.txt", "12,34V1,234A\n");
        SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "sequence.txt", "--rate", "40"});
        ASSERT_TRUE(WaitUntil([] { return std::filesystem::is_symlink("ports/COM1"); }));
        ToolLaunch launch;
        launch.arguments = {"--port", "COM1", "--connect", "--record"};
        // Standard error goes to a file, so it can be read after the program has ended.
        launch.stderrFile = folder.Path() + "/stderr.txt";
        launch.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        ToolProcess program(KESTROV_PICTURES_DIR "/kestrov", launch);
        // The first rows are in the file: the recording runs, and more wait for the next write.
        std::string name;
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::error_code error;
                for (const auto& entry : std::filesystem::directory_iterator("recordings", error)) {
                    // Other files in the folder are passed over; the first .csv found is the
                    // recording, and its name is kept for the checks after the end.
                    if (entry.path().extension() != ".csv") continue;
                    name = entry.path().string();
                    return CsvRowLines(ReadWholeFile(name)).size() >= 2;
                }
                return false;
            },
            std::chrono::seconds(30)));
        // A lower bound taken before the signal. The check below allows equality, since no new row
        // need have arrived in between.
        const std::size_t rowsBefore = CsvRowLines(ReadWholeFile(name)).size();
        for (const int signal : c.sent) program.Signal(signal);
        EXPECT_EQ(program.Wait(), 0) << c.named;
        const std::string err = folder.ReadFile("stderr.txt");
        EXPECT_NE(err.find(std::string(c.named) + " received"), std::string::npos) << err;
        // A dropped SIGPIPE must not be named either.
        EXPECT_EQ(err.find("SIGPIPE"), std::string::npos) << err;
        const std::string rows = ReadWholeFile(name);
        EXPECT_GE(CsvRowLines(rows).size(), rowsBefore) << c.named;
        // Asserted, because back() on an empty string is undefined.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), '\n') << "the last row is whole";
    }
}

// Whether the process catches the signal now (its handler is in place).
bool Catches(pid_t pid, int signal)
{
    const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigCgt:\t");
    // Without the line there is no answer yet, and a caller that waits asks again.
    if (at == std::string::npos) return false;
    // The label with its tab is 8 characters long, and 16 hex digits follow: one bit for each of
    // 64 signals.
    const unsigned long long caught = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    // Signal n is bit n - 1: SIGTERM is 15, so its bit is 14, the mask 0x4000.
    return (caught >> (signal - 1)) & 1;
}

// A signal while an error box of the start-up is open (the window's pictures are missing) ends the
// program too: nobody may be there to close the box.
TEST(CommandLine, AStopSignalEndsTheProgramWhileAStartUpBoxIsOpen)
{
    RunFolder folder;
    // Left empty, so a program started in it does not find its pictures there.
    std::filesystem::create_directory("bare");
    ToolLaunch launch;
    launch.folder = folder.Path() + "/bare";
    // Kept outside the bare folder, where ReadFile finds it by its plain name.
    launch.stderrFile = folder.Path() + "/stderr.txt";
    launch.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    ToolProcess program(KESTROV_PICTURES_DIR "/kestrov", launch);
    // Before the handler is in place, SIGTERM's default action would kill the program, and the
    // exit status 0 expected below could not come.
    ASSERT_TRUE(WaitUntil([&] { return Catches(program.Pid(), SIGTERM); }, std::chrono::seconds(30)));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0);
    const std::string err = folder.ReadFile("stderr.txt");
    EXPECT_NE(err.find("SIGTERM received"), std::string::npos) << err;
}

}  // namespace
