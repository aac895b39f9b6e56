// kestrov-ports: shows the serial devices present and where the run folder's COM1..COM4 lead, and
// points one of them at a device, so that Kestrov opens the meter as COMn.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/ports/access.h"
#include "tools/ports/devices.h"
#include "tools/ports/port_links.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "Usage: kestrov-ports [options] [list]\n"
    "       kestrov-ports [options] link COMn DEVICE\n"
    "       kestrov-ports [options] unlink COMn\n"
    "\n"
    "list (the default) shows the serial devices present, with their stable names, and where\n"
    "Kestrov's ports COM1 to COM4 lead. link makes COMn open DEVICE (best a stable name from\n"
    "/dev/serial/by-id, which survives replugging); unlink makes COMn the built-in /dev/ttyS<n-1>\n"
    "again. Either checks that you may read and write the device, and says how to fix it if not.\n"
    "\n"
    "  --run-dir DIR   Kestrov's folder, holding ports/ (default: the one the kestrov launcher uses,\n"
    "                  ${XDG_DATA_HOME:-~/.local/share}/kestrov; a built tree's is build/run)\n"
    "  --by-id DIR     folder of stable device names (default /dev/serial/by-id)\n"
    "  --help          this text\n"
    "  --version       the version\n";

// runFolderGiven keeps a folder named by the user apart from the default one: main insists that a
// named folder exists, and gives its sudo warning only for the default.
struct Options {
    std::string runFolder;
    bool runFolderGiven = false;
    std::string byIdDir = "/dev/serial/by-id";
    std::vector<std::string> words;
};

// A mistake in the command line, which main answers with a pointer to --help and exit status 2. It
// derives from std::runtime_error, so its handler has to stand before the general one.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options ParseOptions(int argc, char** argv)
{
    static const option longOptions[] = {
        {"run-dir", required_argument, nullptr, 'r'},
        {"by-id", required_argument, nullptr, 'b'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    // Silences getopt's own message, so that the UsageError below is the single report.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'r': options.runFolder = optarg; options.runFolderGiven = true; break;
        case 'b': options.byIdDir = optarg; break;
        case 'h': std::cout << kUsage; std::exit(0);
        case 'v': std::cout << "kestrov-ports " KESTROV_VERSION "\n"; std::exit(0);
        default:
            throw UsageError(std::string("unknown option or missing value: ") + argv[optind - 1]);
        }
    }
    // GNU getopt_long moves plain words behind the options, so "link --by-id DIR COM1 DEVICE"
    // still leaves link, COM1 and DEVICE here, in that order.
    for (int i = optind; i < argc; ++i) options.words.emplace_back(argv[i]);
    // Asked for only when needed: DefaultRunFolder throws when no home folder can be found, and
    // --run-dir must work even then.
    if (!options.runFolderGiven) options.runFolder = DefaultRunFolder();
    return options;
}

// Gives the port in its one canonical spelling, "com2" becoming "COM2", which the link functions
// expect. Anything else counts as a usage error.
std::string CheckedPort(const std::string& text)
{
    const std::string port = PortName(text);
    if (port.empty()) throw UsageError("'" + text + "' is not one of Kestrov's ports: use COM1, COM2, COM3 or COM4");
    return port;
}

// Access problems are gathered and told together at the end.
class AccessProblems {
public:
    // Returns whether the device is accessible, each time it is asked. A refused device is
    // recorded at its first check only, so a second call still returns false but adds no second
    // report.
    bool Check(const std::string& device)
    {
        const AccessReport report = CheckAccess(device);
        if (report.ok || !seen_.insert(device).second) return report.ok;
        problems_.push_back(report);
        return false;
    }
    // Each fix once, after the problems it answers.
    void Tell() const
    {
        // Collects the distinct fixes in order of first appearance, then prints each group of
        // problems followed by its fix. Two devices with the same fix give two problem lines and
        // one "To fix" line; problems with an empty fix form a group without that line.
        std::vector<std::string> fixes;
        for (const AccessReport& report : problems_)
            if (std::find(fixes.begin(), fixes.end(), report.fix) == fixes.end()) fixes.push_back(report.fix);
        for (const std::string& fix : fixes) {
            for (const AccessReport& report : problems_)
                if (report.fix == fix) std::cerr << "kestrov-ports: " << report.problem << "\n";
            if (!fix.empty()) std::cerr << "  To fix: " << fix << "\n";
        }
    }

private:
    // Holds refused devices only; accessible ones never reach the insert.
    std::set<std::string> seen_;
    std::vector<AccessReport> problems_;
};

// Prints the devices first and the four ports after them, sharing one AccessProblems so that a
// device appearing in both parts is explained once at the end.
void ListCommand(const Options& options)
{
    AccessProblems problems;
    const std::vector<SerialDevice> devices = ListDevices(options.byIdDir);
    std::cout << "Serial devices:\n";
    if (devices.empty()) std::cout << "  none found (is the meter plugged in?)\n";
    for (const SerialDevice& device : devices) {
        std::cout << "  " << device.path << "  "
                  << (device.description.empty() ? "(no description)" : device.description)
                  << (problems.Check(device.path) ? "" : "  [no access]") << "\n";
        for (const std::string& name : device.byIdNames) std::cout << "      " << name << "\n";
    }

    const fs::path ports = fs::path(options.runFolder) / "ports";
    std::cout << "\nPorts in " << ports.string() << ":\n";
    for (int n = 1; n <= 4; ++n) {
        const std::string port = "COM" + std::to_string(n);
        const PortLinkState state = ReadPortLink(options.runFolder, port);
        std::string where;
        // The texts without an arrow begin with spaces of the same width, which keeps the column
        // aligned.
        switch (state.kind) {
        case PortLinkState::Linked: where = "-> " + state.target; break;
        case PortLinkState::NotLinked: where = "   not linked, opens " + state.target; break;
        case PortLinkState::NotALink: where = "   " + state.target + " (a file, not a link)"; break;
        }
        std::cout << "  " << port << " " << where;
        // An empty device means that the target did not resolve. Otherwise the resolved path is
        // added only when it differs from the target: a by-id link shows its node in brackets, a
        // link straight to /dev/ttyUSB0 does not repeat it.
        if (state.device.empty())
            std::cout << (state.kind == PortLinkState::Linked ? "  [missing: plug it in, or link another device]"
                                                               : "  [not present]");
        else if (state.device != state.target)
            std::cout << "  (" << state.device << ")";
        // state.device and the paths listed above are both resolved, so the same device gives the
        // same key in AccessProblems.
        if (!state.device.empty() && !problems.Check(state.device)) std::cout << "  [no access]";
        std::cout << "\n";
    }
    std::cout << "\nTo point a port at a device: kestrov-ports link COM1 DEVICE\n";
    problems.Tell();
}

// Makes the link, then advises on it. An access problem is reported but neither undoes the link
// nor changes the exit status.
void LinkCommand(const Options& options, const std::string& port, const std::string& device)
{
    // The devices are needed only to suggest a stable name: a failure to list them costs nothing.
    std::vector<SerialDevice> devices;
    try {
        devices = ListDevices(options.byIdDir);
    } catch (const std::exception&) {
    }
    // Throws when the device or the folder will not do, so everything printed below describes a
    // link that was made.
    LinkPort(options.runFolder, port, device);
    // Read back so that the message shows the target as stored, absolute even if the user typed a
    // relative path.
    const PortLinkState state = ReadPortLink(options.runFolder, port);
    std::cout << port << " -> " << state.target << "  (in " << (fs::path(options.runFolder) / "ports").string() << ")\n";

    const std::string stable = StableName(devices, device);
    // Compares the folder as written, without resolving links: resolving a by-id name would turn
    // it into its device node and hide that the user gave a stable name. With the default folder,
    // /dev/serial/by-id/NAME has the parent /dev/serial/by-id and matches.
    const bool givenStable = fs::absolute(device).lexically_normal().parent_path() ==
                             fs::absolute(options.byIdDir).lexically_normal();
    if (!stable.empty() && !givenStable)
        std::cout << "Note: " << stable << " names this device whichever order devices are plugged in:\n"
                  << "  kestrov-ports link " << port << " " << stable << "\n";
    if (givenStable)
        std::cout << port << " follows this device by its stable name, which survives unplugging and plugging in "
                  << "again: with \"Reconnect automatically\" on (Kestrov's right-button menu), Kestrov opens it "
                  << "again when it returns.\n";
    AccessProblems problems;
    // If the device vanished after it was linked, there is no resolved path, and the link's target
    // is checked instead.
    problems.Check(state.device.empty() ? state.target : state.device);
    problems.Tell();
}

void UnlinkCommand(const Options& options, const std::string& port)
{
    // A port without a link is no error: the message differs, but the command still succeeds.
    const bool removed = UnlinkPort(options.runFolder, port);
    std::cout << port << (removed ? " unlinked" : " was not linked") << ": it opens " << BuiltInDevice(port) << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = ParseOptions(argc, argv);
        const std::vector<std::string>& words = options.words;
        const std::string command = words.empty() ? "list" : words[0];
        // LinkPort creates missing folders, so a mistyped --run-dir would otherwise quietly become
        // a new folder. The default folder may be missing, since linking creates it.
        if (options.runFolderGiven && !fs::is_directory(options.runFolder))
            throw std::runtime_error("the run folder " + options.runFolder + " does not exist");
        // Under sudo, HOME is root's: the links would land where the user's Kestrov never looks.
        if (::geteuid() == 0 && std::getenv("SUDO_USER") && !options.runFolderGiven && command != "list")
            std::cerr << "kestrov-ports: warning: run through sudo, this changes root's ports in " << options.runFolder
                      << "; run it as " << std::getenv("SUDO_USER")
                      << " instead (access problems are fixed by joining a group, not by sudo)\n";
        // Zero words count as list too, hence at most one word rather than exactly one.
        if (command == "list" && words.size() <= 1) {
            ListCommand(options);
        } else if (command == "link" && words.size() == 3) {
            // CheckedPort runs before LinkCommand starts, so a bad port name is refused before any
            // device is looked at or any link touched.
            LinkCommand(options, CheckedPort(words[1]), words[2]);
        } else if (command == "unlink" && words.size() == 2) {
            UnlinkCommand(options, CheckedPort(words[1]));
        } else {
            // A known command arrives here only with the wrong number of words; any other word is
            // an unknown command.
            throw UsageError(command == "list" || command == "link" || command == "unlink"
                                 ? "wrong number of arguments for " + command
                                 : "unknown command '" + command + "'");
        }
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "kestrov-ports: " << error.what() << "\nRun 'kestrov-ports --help' for how to use it.\n";
        // Status 2 tells a script that the command line was wrong; 1 means that the work itself
        // failed.
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "kestrov-ports: " << error.what() << "\n";
        return 1;
    }
}
