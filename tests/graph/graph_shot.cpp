// Writes a picture of the graph window after a minute of simulated bench-supply readings
// (240 feeds at four a second): graph_shot OUT.png. Run it on a real X server (xvfb-run).
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/wmain.h"
#include "graph/feed.h"
#include "graph/graph.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// Two decimals for volts, three for amps, five characters each, as the meter sends them.
std::string Text(double value, int decimals)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*.*f", 5, decimals, value);
    std::string text(buf);
    for (char& c : text) {
        if (c == '.') c = FormatSettings().DecimalSeparator;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: graph_shot OUT.png\n");
        return 2;
    }
    const std::string out = argv[1];
    RunFolder folder;
    Program program;
    GraphFrm->SetLeft(40);
    GraphFrm->SetTop(40);
    GraphFrm->Show();
    GraphFrm->SpeedButton1->Click();  // plotting on

    // Loads of 0.5, 1.5, 2.9 and 0.8 A; the supply sags a little under load and ripples.
    const double loads[] = {0.512, 1.503, 2.911, 0.804};
    unsigned noise = 12345;
    for (int tick = 0; tick < 240; ++tick) {
        noise = noise * 1103515245u + 12345u;
        const double jitter = (static_cast<int>((noise >> 16) % 21) - 10) / 1000.0;
        const double amps = loads[(tick / 60) % 4] + jitter / 4;
        const double volts = 12.08 - 0.06 * amps + 0.04 * std::sin(tick * 0.9) + jitter;
        if (Form1->Tag == 1) FeedGraphs(Text(volts, 2), Text(amps, 3));
        QApplication::processEvents();
    }

    QWidget* window = GraphFrm->Handle();
    const QDeadlineTimer deadline(5000);
    while (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "the graph window was never shown\n");
            return 1;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    window->repaint();
    QApplication::processEvents();
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (!shot.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    for (const std::string& e : program.errors) std::fprintf(stderr, "error box: %s\n", e.c_str());
    return 0;
}
