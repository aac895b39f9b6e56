// Makes the README's picture of the connected main window: the simulator on COM1, Connect
// pressed, two seconds of readings, then the window as it shows. Not a test.
// Usage: connected_shot OUT.png (run on a real X server: QT_QPA_PLATFORM=xcb xvfb-run ...)
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/wmain.h"
#include "reading/reading_state.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: connected_shot OUT.png\n");
        return 2;
    }
    const std::string out = std::filesystem::absolute(argv[1]).string();
    RunFolder folder;
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--rate", "4"});
    if (!WaitUntil([] { return std::filesystem::is_symlink("ports/COM1"); })) return 1;
    Program program;
    Form1->Show();
    Form1->ConnectBtn->Click();
    if (!ConnectedFlag) return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool saved = Form1->Handle()->grab().save(QString::fromStdString(out));
    Form1->DisconnectBtn->Click();
    return saved ? 0 : 1;
}
