// kestrov-ports on pseudo-terminals and a by-id folder of our own: which device has which stable
// name, where COM1..COM4 lead, linking and unlinking them, and the advice on access problems.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. A status still at -1 means no exit status was obtained, so it fails
// each comparison with 0, 1 or 2 in the tests.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Who the child runs as; uid -1 keeps this process's identity.
struct Identity {
    // uid_t is unsigned, so -1 wraps to the type's largest value, and RunPorts must compare with
    // the same cast. The gid counts only when a uid is set.
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = 0;
};

// Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kestrov-ports with the arguments and environment changes (an empty value unsets), as
// another user when the identity names one.
Result RunPorts(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {},
                Identity identity = {})
{
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a string literal.
    char outputs[] = "/tmp/kestrov-ports-test-XXXXXX";
    if (!::mkdtemp(outputs)) return {};
    ToolLaunch launch;
    launch.arguments = arguments;
    launch.stdoutFile = std::string(outputs) + "/out";
    launch.stderrFile = std::string(outputs) + "/err";
    // An absent optional removes the variable from the child. A test therefore cannot pass a
    // variable that is set but empty: "" for XDG_DATA_HOME means the child has none.
    for (const auto& [name, value] : env)
        launch.environment[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    if (identity.uid != static_cast<uid_t>(-1)) {
        launch.user = identity.uid;
        launch.group = identity.gid;
    }
    // The result is declared outside the inner block so that it outlives the ToolProcess, which is
    // destroyed before the output files are read and their folder is removed.
    Result result;
    {
        ToolProcess ports("kestrov-ports", launch);
        result.status = ports.Wait(std::chrono::seconds(30));
        if (result.status < 0) ADD_FAILURE() << "kestrov-ports did not finish within 30 s";
    }
    result.out = Slurp(launch.stdoutFile);
    result.err = Slurp(launch.stderrFile);
    fs::remove_all(outputs);
    return result;
}

// The other side of a pseudo-terminal: a serial device that any test may make.
class Pty {
public:
    // Opens the master side, then grants and unlocks the slave, which must happen before anything
    // can open the slave by its path. Failure is reported with ADD_FAILURE because the fatal
    // ASSERT macros contain a return and cannot be used in a constructor; Path() may then be
    // empty.
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
        // keeps the master from staying open in programs the test executes.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = "";
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
        path_ = name;
    }
    // The slave's device node goes away once the master is closed, so a Pty must outlive every run
    // that uses its path.
    ~Pty() { ::close(master_); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused for another file.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// Gives the text stored in the link, without following it, so a dangling link still shows its
// target. A missing entry and a regular file both give "<no link>".
std::string LinkTarget(const fs::path& link)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(link, ec)) ? fs::read_symlink(link, ec).string() : "<no link>";
}

// The "Serial devices:" section of list: device path -> the stable names under it.
std::map<std::string, std::vector<std::string>> DeviceSection(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> devices;
    // Cuts the text before the ports section. Without that heading find gives npos, and the whole
    // output is read as devices.
    std::istringstream lines(out.substr(0, out.find("\nPorts in ")));
    std::string line, device;
    while (std::getline(lines, line)) {
        // A device line is two spaces and an absolute path that ends at the next double space: "
        // /dev/pts/3  (no description)" gives "/dev/pts/3". Indexing the map creates the entry at
        // once, so a device without stable names still appears, with an empty list.
        if (line.rfind("  /", 0) == 0) devices[device = line.substr(2, line.find("  ", 2) - 2)];
        else if (line.rfind("      ", 0) == 0 && !device.empty()) devices[device].push_back(line.substr(6));
    }
    return devices;
}

// The line of the ports section for one port.
std::string PortLine(const std::string& out, const std::string& port)
{
    // The search starts at the ports heading, so the devices section cannot match. The match
    // begins at the newline: if that is at 100 and the next newline at 130, the result is the 27
    // characters from 103, without the indent.
    const std::size_t at = out.find("\n  " + port + " ", out.find("\nPorts in "));
    if (at == std::string::npos) return "<no line for " + port + ">";
    return out.substr(at + 3, out.find('\n', at + 1) - at - 3);
}

// A temporary folder (entered) with by-id/ holding stable names for two pseudo-terminals, one
// linked the absolute way and one the relative way udev uses, and a run folder with ports/.
class PortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opens the folder to group and others, so that the tool can still reach by-id and the run
        // folder when AccessProblemSaysHowToFixIt runs it as nobody.
        fs::permissions(folder_.Path(), fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                                            fs::perms::group_exec, fs::perm_options::add);
        fs::create_directories(byId_);
        fs::create_directories(run_ / "ports");
        fs::create_symlink(ftdi_.Path(), Ftdi());
        // A relative link is resolved from the folder that holds it, so the path is worked out
        // from by-id and not from the current folder.
        fs::create_symlink(fs::relative(prolific_.Path(), byId_), Prolific());
        // A dangling link stands for an adapter that was pulled out; the list test checks that its
        // name is not shown.
        fs::create_symlink("/dev/pts/999999", byId_ / "usb-Unplugged_Adapter-if00");
    }

    std::string Ftdi() const { return (byId_ / "usb-FTDI_FT232R_USB_UART_A10K-if00-port0").string(); }
    std::string Prolific() const { return (byId_ / "usb-Prolific_PL2303-if00-port0").string(); }
    fs::path Port(const std::string& name) const { return run_ / "ports" / name; }
    // Puts the two folder options before the command, so an empty list runs the tool with options
    // only. The arguments are taken by value because they are changed here.
    Result Ports(std::vector<std::string> arguments, Identity identity = {}) const
    {
        arguments.insert(arguments.begin(), {"--by-id", byId_.string(), "--run-dir", run_.string()});
        return RunPorts(arguments, {}, identity);
    }

    // Must stay declared before byId_ and run_: members are initialised in declaration order, and
    // both call folder_.Path().
    RunFolder folder_{false};
    fs::path byId_ = fs::path(folder_.Path()) / "by-id";
    fs::path run_ = fs::path(folder_.Path()) / "run";
    Pty ftdi_, prolific_;
};

TEST_F(PortsTest, ListShowsEachDeviceWithItsStableNames)
{
    const Result result = Ports({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto devices = DeviceSection(result.out);
    // These two checks must stop the test, because at() below throws for a device that is not in
    // the map.
    ASSERT_TRUE(devices.count(ftdi_.Path())) << result.out;
    ASSERT_TRUE(devices.count(prolific_.Path())) << result.out;
    EXPECT_EQ(devices.at(ftdi_.Path()), std::vector<std::string>{Ftdi()});
    EXPECT_EQ(devices.at(prolific_.Path()), std::vector<std::string>{Prolific()});
    EXPECT_EQ(result.out.find("Unplugged"), std::string::npos) << "a stable name of a device that is gone";
    EXPECT_EQ(result.out.find("[no access]"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(PortsTest, ListShowsWhereEachPortLeads)
{
    // The links are made by hand, so this test does not depend on the link command. COM4 is left
    // out to show the default device.
    fs::create_symlink(Ftdi(), Port("COM1"));
    fs::create_symlink("/dev/pts/999999", Port("COM2"));
    std::ofstream(Port("COM3")) << "kept";
    const Result result = Ports({});  // list is the default
    ASSERT_EQ(result.status, 0) << result.err;

    const struct {
        const char* port;
        std::string line;
    } cases[] = {
        {"COM1", "COM1 -> " + Ftdi() + "  (" + ftdi_.Path() + ")"},
        {"COM2", "COM2 -> /dev/pts/999999  [missing: plug it in, or link another device]"},
        {"COM3", "COM3    " + Port("COM3").string() + " (a file, not a link)"},
        {"COM4", "COM4    not linked, opens /dev/ttyS3"},
    };
    // Compares only as many characters as the case gives, so whatever the tool prints after that
    // on the line is not checked.
    for (const auto& c : cases) EXPECT_EQ(PortLine(result.out, c.port).substr(0, c.line.size()), c.line) << c.port;
}

TEST_F(PortsTest, LinkPointsThePortAtTheDevice)
{
    // The old link dangles on purpose: a plain existence check follows links and would call COM4
    // free, yet the link is there and has to be replaced.
    fs::create_symlink("/dev/pts/999999", Port("COM4"));
    // The target is the exact text of the new link. The relative case expects by-id's absolute
    // path, not the terminal behind it: the path is completed but the stable name is not resolved
    // away.
    const struct {
        const char* name;
        std::string port;
        std::string device;
        std::string link;
        std::string target;
        std::string note;  // printed when a stable name would be better
    } cases[] = {
        {"stable name kept as given", "COM1", Ftdi(), "COM1", Ftdi(), ""},
        {"lower-case port name", "com2", prolific_.Path(), "COM2", prolific_.Path(), Prolific()},
        {"relative device made absolute", "COM3", "by-id/" + fs::path(Ftdi()).filename().string(), "COM3", Ftdi(), ""},
        {"earlier link replaced", "COM4", ftdi_.Path(), "COM4", ftdi_.Path(), Ftdi()},
    };
    for (const auto& c : cases) {
        const Result result = Ports({"link", c.port, c.device});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(LinkTarget(Port(c.link)), c.target) << c.name;
        EXPECT_NE(result.out.find(c.link + " -> " + c.target), std::string::npos) << c.name << ": " << result.out;
        if (!c.note.empty())
            EXPECT_NE(result.out.find("kestrov-ports link " + c.link + " " + c.note), std::string::npos)
                << c.name << ": " << result.out;
        else
            EXPECT_EQ(result.out.find("Note:"), std::string::npos) << c.name << ": " << result.out;
        // A stable name is said to survive replugging, for reconnecting.
        const bool stable = c.target == Ftdi();
        // Checks both ways: the first and third cases must print the promise, and the two that
        // link a /dev/pts path directly must not.
        EXPECT_EQ(result.out.find("survives unplugging") != std::string::npos, stable) << c.name << ": " << result.out;
    }
    // Replacing a link must not leave a helper file behind under another name.
    for (const auto& entry : fs::directory_iterator(run_ / "ports"))
        EXPECT_EQ(entry.path().filename().string().rfind("COM", 0), 0u) << "left behind: " << entry.path();
}

TEST_F(PortsTest, LinkRefusesAndChangesNothing)
{
    std::ofstream(fs::path(folder_.Path()) / "notes.txt") << "not a device";
    std::ofstream(Port("COM2")) << "kept";
    // Status 2 goes with a bad command line or port name, and status 1 with a well-formed request
    // that the device or the existing file rules out.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {"port beyond COM4", {"link", "COM5", ftdi_.Path()}, 2, "use COM1, COM2, COM3 or COM4"},
        {"port COM0", {"link", "COM0", ftdi_.Path()}, 2, "use COM1, COM2, COM3 or COM4"},
        {"port name with a path", {"link", "../COM1", ftdi_.Path()}, 2, "'../COM1' is not one of Kestrov's ports"},
        {"another kind of port", {"link", "LPT1", ftdi_.Path()}, 2, "'LPT1' is not one of Kestrov's ports"},
        {"device missing", {"link", "COM1", "/dev/pts/999999"}, 1, "is the meter plugged in?"},
        {"a regular file", {"link", "COM1", "notes.txt"}, 1, "notes.txt: it is a regular file, not a serial port"},
        {"a folder", {"link", "COM1", folder_.Path()}, 1, ": it is a folder, not a serial port"},
        {"the null device", {"link", "COM1", "/dev/null"}, 1,
         "/dev/null: it is a character device of the mem class, not a serial port"},
        {"the zero device", {"link", "COM1", "/dev/zero"}, 1, "/dev/zero: it is a character device of the mem class"},
        {"a file in the port's place", {"link", "COM2", ftdi_.Path()}, 1, "COM2 is not a link"},
        {"too few arguments", {"link", "COM1"}, 2, "wrong number of arguments for link"},
        {"unknown command", {"connect", "COM1"}, 2, "unknown command 'connect'"},
    };
    for (const auto& c : cases) {
        const Result result = Ports(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
    // Looks once after all the cases: only the COM2 file made above may remain, so no refused link
    // created anything. With a single expected entry, the directory's order does not matter.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(run_ / "ports")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"COM2"});
    std::ifstream kept(Port("COM2"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");

    // Calls RunPorts directly because Ports would add its own --run-dir. A folder named explicitly
    // must already exist and is not created, unlike the default one.
    const Result missingRun = RunPorts({"--run-dir", folder_.Path() + "/none", "link", "COM1", ftdi_.Path()});
    EXPECT_EQ(missingRun.status, 1);
    EXPECT_NE(missingRun.err.find("the run folder " + folder_.Path() + "/none does not exist"), std::string::npos)
        << missingRun.err;
    EXPECT_FALSE(fs::exists(folder_.Path() + "/none"));
}

TEST_F(PortsTest, UnlinkRemovesOnlyLinks)
{
    fs::create_symlink(Ftdi(), Port("COM1"));
    std::ofstream(Port("COM3")) << "kept";
    // Unlinking a port that has no link succeeds, so the command can be repeated. In the last case
    // nothing existed beforehand, hence remains is false there too.
    const struct {
        const char* name;
        const char* port;
        int status;
        std::string message;
        bool remains;
    } cases[] = {
        {"a link", "COM1", 0, "COM1 unlinked: it opens /dev/ttyS0", false},
        {"no link", "COM2", 0, "COM2 was not linked: it opens /dev/ttyS1", false},
        {"a file", "COM3", 1, "COM3 is not a link", true},
        {"not a port", "COM9", 2, "'COM9' is not one of Kestrov's ports", false},
    };
    for (const auto& c : cases) {
        const Result result = Ports({"unlink", c.port});
        EXPECT_EQ(result.status, c.status) << c.name;
        // The message is looked for in both streams joined, so the cases do not fix which stream
        // carries it.
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << c.name << ": " << result.out << result.err;
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link left behind would be noticed even if
        // its device were gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(Port(c.port), ec)), c.remains) << c.name;
    }
}

// Without --run-dir the ports are the launcher's: in $XDG_DATA_HOME/kestrov, made when missing.
TEST_F(PortsTest, DefaultRunFolderIsTheLaunchers)
{
    const std::string home = folder_.Path() + "/home";
    // SUDO_USER matters only to a root process. For an ordinary user the last case expects no
    // warning and an empty error stream.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::string xdgDataHome;
        std::string sudoUser;
        std::string folder;
        std::string warning;
    } cases[] = {
        {"XDG_DATA_HOME", folder_.Path() + "/data", "", folder_.Path() + "/data/kestrov", ""},
        {"relative XDG_DATA_HOME ignored", "data", "", home + "/.local/share/kestrov", ""},
        {"no XDG_DATA_HOME", "", "", home + "/.local/share/kestrov", ""},
        {"as root through sudo", "", "alice", home + "/.local/share/kestrov",
         root ? "warning: run through sudo, this changes root's ports in " + home + "/.local/share/kestrov; run it as alice" : ""},
    };
    for (const auto& c : cases) {
        // Three cases share one folder under home. Without this clean-up a COM1 left by an earlier
        // case would satisfy the check, and nothing would show that the tool makes the folder
        // itself.
        fs::remove_all(home);
        fs::remove_all(folder_.Path() + "/data");
        const Result result = RunPorts({"--by-id", byId_.string(), "link", "COM1", Ftdi()},
                                       {{"HOME", home}, {"XDG_DATA_HOME", c.xdgDataHome}, {"SUDO_USER", c.sudoUser}});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(LinkTarget(c.folder + "/ports/COM1"), Ftdi()) << c.name;
        EXPECT_NE(result.out.find("(in " + c.folder + "/ports)"), std::string::npos) << c.name << ": " << result.out;
        if (c.warning.empty()) EXPECT_EQ(result.err, "") << c.name;
        else EXPECT_NE(result.err.find(c.warning), std::string::npos) << c.name << ": " << result.err;
    }
}

// The device is owned and moded as a real serial port is, and the tool runs as an ordinary user.
TEST_F(PortsTest, AccessProblemSaysHowToFixIt)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a device away and to run as another user";
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (!nobody || !dialout) GTEST_SKIP() << "needs the user nobody and the group dialout";
    const std::string user = nobody->pw_name;
    const gid_t ownGroup = nobody->pw_gid;
    // A group without an entry in the group database is shown by its number.
    const std::string ownGroupName = ::getgrgid(ownGroup) ? ::getgrgid(ownGroup)->gr_name : std::to_string(ownGroup);

    // Root owns the device in each case. With 0660 and dialout the user lacks the group, so
    // joining helps. With the user's own group but a session running as 54321, the account has the
    // group and the session does not, so a new login helps. With 0600 the group has no rights, so
    // membership would change nothing.
    const struct {
        const char* name;
        gid_t deviceGroup;
        mode_t mode;
        gid_t sessionGroup;
        std::string fix;
    } cases[] = {
        {"not in the device's group", dialout->gr_gid, 0660, ownGroup,
         "join the group dialout: sudo usermod -aG dialout " + user + ", then log out and back in"},
        {"in the group since this session began", ownGroup, 0660, 54321,
         "log out and back in (or run 'newgrp " + ownGroupName + "' in this terminal)"},
        {"no group access at all", dialout->gr_gid, 0600, ownGroup, "a udev rule can give it to the dialout group"},
    };
    for (const auto& c : cases) {
        // Nothing is restored afterwards: the terminal belongs to this test's fixture and
        // disappears with it.
        ASSERT_EQ(::chown(ftdi_.Path().c_str(), 0, c.deviceGroup), 0);
        ASSERT_EQ(::chmod(ftdi_.Path().c_str(), c.mode), 0);
        const Result result = Ports({"list"}, {nobody->pw_uid, c.sessionGroup});
        // A device without access is a finding and not a failure of list, so the status stays 0.
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_NE(result.out.find(ftdi_.Path() + "  (no description)  [no access]"), std::string::npos)
            << c.name << ": " << result.out;
        // The fix told for this device is the first one after its problem.
        const std::size_t problem = result.err.find("no read and write access to " + ftdi_.Path() + " for " + user);
        ASSERT_NE(problem, std::string::npos) << c.name << ": " << result.err;
        const std::size_t fix = result.err.find("  To fix: ", problem);
        ASSERT_NE(fix, std::string::npos) << c.name << ": " << result.err;
        // The search is limited to that one line, so advice printed further down for another
        // device cannot satisfy the check.
        EXPECT_NE(result.err.substr(fix, result.err.find('\n', fix) - fix).find(c.fix), std::string::npos)
            << c.name << ": " << result.err;
    }
}

}  // namespace
