#pragma once
// CuteCom (Debian's Qt serial terminal, package cutecom) as the peer of the CPU benchmarks: the
// GUI a user would pick to watch such a meter. It runs offscreen as the program does, with a
// home of its own in the run folder holding one session on the given device at 115200 baud, 8
// data bits, no parity, one stop bit. It only opens its port when its Open button is pressed, so
// the opener library built beside the benchmarks (cutecom_opener.cpp, against CuteCom's Qt 5) is
// loaded into it to press the button.
//
// Flow control is set to hardware (RTS/CTS) in the session: with none, CuteCom lowers DTR and
// RTS after opening, a pseudo-terminal has no modem lines (TIOCMGET fails with ENOTTY), and
// CuteCom closes the port again. A pseudo-terminal ignores the flow control setting, so the bytes
// flow as with none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

#ifndef KESTROV_CUTECOM_OPENER
#define KESTROV_CUTECOM_OPENER ""
#endif

// The program's path on PATH, as `command -v` finds it; empty when it is not there.
inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

class CuteComPeer {
public:
    // Starts CuteCom on the device (a symbolic link is followed), its home under folder/cutecom.
    // Null, with a line saying why and how to get it, when CuteCom or the opener is missing.
    static std::unique_ptr<CuteComPeer> Start(const std::string& folder, const std::string& device)
    {
        namespace fs = std::filesystem;
        const std::string cutecom = FindOnPath("cutecom");
        if (cutecom.empty()) {
            std::printf("CuteCom peer skipped: cutecom is not installed (apt-get install -y cutecom)\n");
            return nullptr;
        }
        const std::string opener = KESTROV_CUTECOM_OPENER;
        if (opener.empty() || !fs::exists(opener)) {
            std::printf("CuteCom peer skipped: the opener library was not built; it needs the Qt 5 development files "
                        "(apt-get install -y qtbase5-dev), then configure the build again\n");
            return nullptr;
        }
        auto peer = std::unique_ptr<CuteComPeer>(new CuteComPeer);
        const std::string home = folder + "/cutecom";
        fs::create_directories(home + "/.config/CuteCom");
        fs::create_directories(home + "/runtime");
        ::chmod((home + "/runtime").c_str(), 0700);
        {
            std::FILE* settings = std::fopen((home + "/.config/CuteCom/CuteCom5.conf").c_str(), "w");
            if (!settings) {
                std::printf("CuteCom peer skipped: cannot write its settings in %s\n", home.c_str());
                return nullptr;
            }
            std::fprintf(settings,
                         "[sessions]\n"
                         "1\\BaudRate=115200\n1\\DataBits=8\n1\\Parity=0\n1\\StopBits=1\n1\\FlowControl=1\n"
                         "1\\Device=%s\n1\\OpenMode=3\n1\\autoReconnect=false\n1\\name=Default\n"
                         "1\\showCtrlCharacters=false\n1\\showTimestamp=false\n"
                         "size=1\n",
                         fs::canonical(device).c_str());
            std::fclose(settings);
        }
        peer->log_ = home + "/cutecom.log";
        ToolLaunch launch;
        launch.arguments = {"--session", "Default"};
        launch.stderrFile = peer->log_;
        launch.environment = {{"HOME", home},
                              {"XDG_CONFIG_HOME", home + "/.config"},
                              {"XDG_RUNTIME_DIR", home + "/runtime"},
                              {"QT_QPA_PLATFORM", "offscreen"},
                              {"LD_PRELOAD", opener}};
        peer->process_ = std::make_unique<ToolProcess>(cutecom, launch);
        return peer;
    }

    ~CuteComPeer()
    {
        process_->Signal(SIGTERM);
        process_->Wait(std::chrono::seconds(10));
    }

    pid_t Pid() const { return process_->Pid(); }

    // Waits until CuteCom has its port open; false, with what it said, when that does not come.
    bool WaitOpen(std::chrono::seconds limit) const
    {
        std::string said;
        const bool answered = UntilDeadline(
            [&] {
                said = ReadWholeFile(log_);
                return said.find("cutecom-opener: port open") != std::string::npos ||
                       said.find("cutecom-opener: the port did not open") != std::string::npos ||
                       said.find("cutecom-opener: CuteCom's Open button") != std::string::npos;
            },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, limit);
        if (answered && said.find("cutecom-opener: port open") != std::string::npos) return true;
        // A message box from CuteCom comes a little after the failed open.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::printf("CuteCom did not open its port; its output (%s):\n%s\n", log_.c_str(), ReadWholeFile(log_).c_str());
        return false;
    }

private:
    CuteComPeer() = default;
    std::string log_;
    std::unique_ptr<ToolProcess> process_;
};
