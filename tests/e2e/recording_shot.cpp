// Makes the README's picture of a recording: the simulator on COM1, a recording started, the
// statistics window open, a few seconds of readings, then the screen with both windows.
// Not a test. Usage: recording_shot OUT.png (on a real X server: xvfb-run -a ... recording_shot)
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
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
        std::fprintf(stderr, "usage: recording_shot OUT.png\n");
        return 2;
    }
    const std::string out = std::filesystem::absolute(argv[1]).string();
    RunFolder folder;
    folder.WriteFile("Kestrov.ini", "[Statistics]\nLeft=20\nTop=200\n");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--rate", "20"});
    if (!WaitUntil([] { return std::filesystem::is_symlink("ports/COM1"); })) return 1;
    Program program;
    Form1->SetLeft(20);
    Form1->SetTop(10);
    Form1->Show();
    Form1->ConnectBtn->Click();
    Form1->StartRecording();
    Form1->StatisticsItem->Click();
    if (!ConnectedFlag || !Form1->Recording()) return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 720, 400);
    const bool saved = screen.save(QString::fromStdString(out));
    Form1->StopRecording();
    Form1->DisconnectBtn->Click();
    return saved ? 0 : 1;
}
