// kestrov-soak: the program against the simulator at 115200-baud pacing, connected, with the graph
// window plotting, for N minutes of its own event loop. Prints the resident memory, threads, open
// files and error boxes once a minute, and fails when memory grew past the allowance.
// Usage: kestrov-soak [minutes, default 60]   (scripts/soak.sh builds and runs it)
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "graph/graph.h"
#include "tests/support/process_stats.h"
#include "tests/support/serial_faults.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// Growth from minute 1 to the end that still counts as flat.
constexpr long kAllowanceKb = 4096;

void Report(int minute, const Program& program)
{
    std::printf("minute %d: rss %ld KiB, threads %d, open files %d, error boxes %zu, data %s\n", minute,
                ResidentKb(), ThreadCount(), OpenFileCount(), program.errors.size(),
                Form1->Tag == 1 ? "plotted" : "not plotted");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    if (minutes < 1) {
        std::fprintf(stderr, "usage: kestrov-soak [minutes >= 1]\n");
        return 2;
    }
    RunFolder folder;
    // COM1 at 115200 baud, as the simulator paces it.
    std::string settings;
    for (std::size_t k = 0; k < DefaultSettingsLines.size(); ++k)
        settings += std::string(k == 3 ? "8" : DefaultSettingsLines[k]) + "\r\n";
    folder.WriteFile(SettingsFileName, settings);
    const auto sim = StartSimulator();
    if (!sim) {
        std::fprintf(stderr, "kestrov-soak: the simulator did not start\n");
        return 1;
    }
    Program program;
    if (!ConnectAndReceive()) {
        std::fprintf(stderr, "kestrov-soak: no data from the simulator\n");
        return 1;
    }
    GraphFrm->Show();
    GraphFrm->SpeedButton1->Click();  // plotting on
    Report(0, program);

    int minute = 0;
    long firstMinuteKb = 0;
    QTimer clock;
    clock.setInterval(60 * 1000);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        ++minute;
        Report(minute, program);
        if (minute == 1) firstMinuteKb = ResidentKb();
        if (minute >= minutes) QApplication::quit();
    });
    clock.start();
    QApplication::exec();

    const long lastKb = ResidentKb();
    Form1->DisconnectBtn->Click();
    const bool flat = lastKb <= firstMinuteKb + kAllowanceKb;
    std::printf("soak: %d minutes, rss %ld KiB at minute 1, %ld KiB at the end (%+ld KiB): %s; error boxes %zu\n",
                minutes, firstMinuteKb, lastKb, lastKb - firstMinuteKb, flat ? "flat" : "GREW",
                program.errors.size());
    for (const std::string& e : program.errors) std::printf("error box: %s\n", e.c_str());
    return flat && program.errors.empty() ? 0 : 1;
}
