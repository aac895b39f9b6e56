/*
 * Checks the graph window from creation to closing: its layout, stored position, copied exit
 * picture, plotting switch and saved pictures. Tests build a RunFolder and then a Program, and
 * reach the forms through the globals GraphFrm and Form1. The settings file links the two: it is
 * read while the Program is created and written when the window closes, so a test that needs its
 * own settings writes them in between. Looks are checked on pixels of a grabbed window, failures
 * on the texts collected in program.errors or thrown by the save.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/wmain.h"
#include "graph/graph.h"
#include "platform/vcl/dialogs.h"
#include "platform/posix/fault_hook.h"
#include "tests/support/exception_text.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// The default settings file with one line replaced (line 7 holds the graph's Left, 8 its Top).
std::string SettingsWith(std::vector<std::pair<int, std::string>> changes)
{
    std::vector<std::string> lines(DefaultSettingsLines.begin(), DefaultSettingsLines.end());
    // Line numbers count from 0 and must lie within the default table, since the index is not
    // checked.
    for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line)] = text;
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> Lines(const std::string& file)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text that ends in CRLF counts as a line: a last piece without one is dropped, and an
    // empty file gives no lines.
    for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(file.substr(start, end - start));
    return lines;
}

QImage Grab(TForm* form)
{
    // Pending events go first, so that the picture shows the effect of earlier calls. The RGB32
    // format lets pixel() be compared directly with qRgb values.
    QApplication::processEvents();
    return form->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(GraphWindow, HoldsThreeChartsAndWholeLabelsRightOfThem)
{
    RunFolder folder;
    Program program;
    EXPECT_EQ(GraphFrm->Caption(), "Graph");
    EXPECT_EQ(GraphFrm->ClientWidth(), 829);
    EXPECT_EQ(GraphFrm->ClientHeight(), 448);
    EXPECT_EQ(GraphFrm->FormStyle(), fsStayOnTop);
    EXPECT_TRUE(GraphFrm->AlphaBlend());
    EXPECT_EQ(GraphFrm->AlphaBlendValue(), 230);
    EXPECT_FALSE(GraphFrm->Visible()) << "created hidden";

    struct Chart {
        const char* name;
        TPerformanceGraph* chart;
        int left, top, height, gridSize, scale;
    };
    const Chart charts[] = {
        {"voltage", GraphFrm->UGraph, 4, 4, 140, 35, 400},
        {"current", GraphFrm->IGraph, 3, 148, 140, 35, 400},
        {"power", GraphFrm->PGraph, 3, 292, 121, 11, 1100},
    };
    // The window is still hidden here; QWidget::grab renders it without showing it.
    const QImage shot = Grab(GraphFrm);
    for (const Chart& c : charts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.chart->Left(), c.left);
        EXPECT_EQ(c.chart->Top(), c.top);
        EXPECT_EQ(c.chart->Width(), 785);
        EXPECT_EQ(c.chart->Height(), c.height);
        EXPECT_EQ(c.chart->GridSize(), c.gridSize);
        EXPECT_EQ(c.chart->Scale(), c.scale);
        EXPECT_EQ(c.chart->Gradient(), c.scale);
        EXPECT_EQ(c.chart->StepSize(), 1);
        EXPECT_EQ(c.chart->HistoryLength(), 787u);
        // Empty: black with a teal grid line one grid size below the top.
        EXPECT_EQ(shot.pixel(c.left + 1, c.top + 1), qRgb(0, 0, 0));
        EXPECT_EQ(shot.pixel(c.left + 1, c.top + c.gridSize), qRgb(0, 128, 128));
        // A chart 785 wide ends at left + 784, so this is the first pixel beside it, for voltage 4
        // + 785 = 789. Comparing it with another point of the window avoids tying the test to one
        // face colour.
        EXPECT_EQ(shot.pixel(c.left + 785, c.top + 1), shot.pixel(826, 2)) << "the face beside it";
    }

    const std::vector<std::string> captions = {"0 V", "10 V", "20 V", "30 V", "0 A", "1 A",
                                               "2 A", "3 A", "0 W", "40 W", "80 W", "100 W"};
    const TLabel* labels[] = {GraphFrm->Label1, GraphFrm->Label2, GraphFrm->Label3,  GraphFrm->Label4,
                              GraphFrm->Label5, GraphFrm->Label6, GraphFrm->Label7,  GraphFrm->Label8,
                              GraphFrm->Label9, GraphFrm->Label10, GraphFrm->Label11, GraphFrm->Label12};
    for (std::size_t k = 0; k < captions.size(); ++k) {
        SCOPED_TRACE(captions[k]);
        EXPECT_EQ(labels[k]->Caption(), captions[k]);
        // The voltage chart reaches furthest right, to column 788, so labels may use columns 789
        // to 828 of the 829 wide client area.
        EXPECT_GE(labels[k]->Left(), 789);
        EXPECT_LE(labels[k]->Left() + labels[k]->Width(), 829);
        EXPECT_LE(labels[k]->Handle()->sizeHint().width(), labels[k]->Width()) << "clipped";
        EXPECT_LE(labels[k]->Handle()->sizeHint().height(), labels[k]->Height() + 2) << "clipped";
    }
}

TEST(GraphWindow, TakesItsStoredPositionAtCreation)
{
    struct Case {
        const char* name;
        const char* left;
        const char* top;
        std::vector<std::string> errors;
        int expectLeft, expectTop;
    };
    const Case cases[] = {
        {"stored position", "197", "308", {}, 197, 308},
        // A cell that does not convert takes its default; the other is still applied.
        {"bad top", "50", "x", {"'x' is not a valid integer value"}, 50, 308},
        {"bad left", "1e3", "100", {"'1e3' is not a valid integer value"}, 197, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        // The file has to be in place before the Program is built, because the position is taken
        // at creation.
        folder.WriteFile("Kestrov.inf", SettingsWith({{7, c.left}, {8, c.top}}));
        Program program;
        EXPECT_EQ(program.errors, c.errors);
        EXPECT_EQ(GraphFrm->Left(), c.expectLeft);
        EXPECT_EQ(GraphFrm->Top(), c.expectTop);
    }
}

TEST(GraphWindow, CopiesTheExitPictureAtCreation)
{
    RunFolder folder;
    Program program;
    TBitmap* exit = Form1->ExitBtn->Glyph();
    // Creation has already copied the picture once, so both glyphs start out equal.
    EXPECT_EQ(GraphFrm->SpeedButton2->Glyph()->Image(), exit->Image());

    // A red picture whose key colour (bottom-left) is black, then changed after the copy.
    exit->SetSize(31, 22);
    exit->Canvas()->Brush.Color = clRed;
    exit->Canvas()->FillRect({0, 0, 31, 22});
    exit->Canvas()->SetPixel(0, 21, clBlack);
    // Running the creation handler again copies the red picture. The blue fill that follows would
    // show on the graph's button if the two glyphs shared one bitmap.
    GraphFrm->FormCreate(nullptr);
    exit->Canvas()->Brush.Color = clBlue;
    exit->Canvas()->FillRect({0, 0, 31, 22});
    const QImage shot = Grab(GraphFrm);
    EXPECT_EQ(shot.pixel(688 + 16, 420 + 11), qRgb(255, 0, 0));
}

TEST(GraphWindow, ClosingHidesItStoresItsPositionAndKeepsTheCharts)
{
    struct Case {
        const char* name;
        void (*close)();
    };
    const Case cases[] = {
        {"close button", [] { GraphFrm->SpeedButton2->Click(); }},
        {"close box", [] { GraphFrm->Handle()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        Program program;
        GraphFrm->Show();
        // DataPoint puts a value into the open column and Update closes it, which is what lets
        // ValuesAt(1) find 120 after the window is shown again.
        GraphFrm->UGraph->DataPoint(clRed, 120);
        GraphFrm->UGraph->Update();
        // A negative position must survive with its sign, as it does on a screen left of the main
        // one.
        GraphFrm->SetLeft(-20);
        GraphFrm->SetTop(640);
        c.close();
        EXPECT_FALSE(GraphFrm->Visible());
        EXPECT_TRUE(program.errors.empty());
        const std::vector<std::string> lines = Lines(folder.ReadFile("Kestrov.inf"));
        ASSERT_EQ(lines.size(), 15u);
        EXPECT_EQ(lines[7], "-20");
        EXPECT_EQ(lines[8], "640");
        EXPECT_EQ(lines[9], "223") << "the rest is the table as it stands";

        GraphFrm->Show();
        EXPECT_EQ(GraphFrm->UGraph->ValuesAt(1), std::vector<std::int32_t>{120});
        // The bottom right pixel of the voltage chart, where the newest column is drawn: the chart
        // starts at 4, 4 and is 785 by 140, so its last column is 784 and its last row 139.
        EXPECT_EQ(Grab(GraphFrm).pixel(4 + 784, 4 + 139), qRgb(255, 0, 0));
    }
}

TEST(GraphWindow, ClosesEvenWhenTheSettingsCannotBeSaved)
{
    RunFolder folder;
    Program program;
    GraphFrm->Show();
    // The file goes first because create_directory cannot make a folder where a file of that name
    // stands.
    std::filesystem::remove(folder.Path() + "/Kestrov.inf");
    std::filesystem::create_directory(folder.Path() + "/Kestrov.inf");  // nothing can replace a folder
    GraphFrm->SpeedButton2->Click();
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot create file Kestrov.inf"});
    EXPECT_FALSE(GraphFrm->Visible());
}

TEST(GraphWindow, OnOffTogglesThePlottingSwitchOnly)
{
    RunFolder folder;
    Program program;
    EXPECT_EQ(Form1->Tag, 0);
    GraphFrm->SpeedButton1->Click();
    EXPECT_EQ(Form1->Tag, 1);
    GraphFrm->SpeedButton1->Click();
    EXPECT_EQ(Form1->Tag, 0) << "twice leaves plotting off";
    // The switch is not a plain flip between two values: 0 becomes 1 and any other value becomes
    // 0, so 7 gives 0 and the next click gives 1.
    Form1->Tag = 7;
    GraphFrm->SpeedButton1->Click();
    EXPECT_EQ(Form1->Tag, 0) << "anything but 0 switches off";
    GraphFrm->SpeedButton1->Click();
    GraphFrm->Show();
    GraphFrm->SpeedButton2->Click();
    EXPECT_EQ(Form1->Tag, 1) << "closing leaves plotting on";
    EXPECT_EQ(GraphFrm->UGraph->ValuesAt(1), std::vector<std::int32_t>{}) << "no column added";
}

}  // namespace

// The error that Refuse injects, or 0 for none. It is set before each save, while no hook is
// installed.
static int refusal = 0;
static int Refuse(posix::Call call, int, unsigned long)
{
    // EACCES strikes when the temporary file is created, ENOSPC only later, when data is written,
    // so the two cases fail at different stages of the save. Returning 0 lets the call go ahead.
    if (call == posix::Call::Mkstemp && refusal == EACCES) return EACCES;
    if (call == posix::Call::Write && refusal == ENOSPC) return ENOSPC;
    return 0;
}

// The graph's picture goes only to a regular file or a new one: a FIFO (which would hold the
// window until a reader came) or a folder is refused, and every refusal names its cause.
TEST(GraphWindow, APictureIsSavedOnlyToARegularFileAndARefusalSaysWhy)
{
    RunFolder folder;
    Program program;
    namespace fs = std::filesystem;
    ASSERT_EQ(::mkfifo("fifo.png", 0644), 0);
    fs::create_directory("folder.png");
    folder.WriteFile("old.png", "not a picture yet");
    fs::create_directory("closed");
    fs::create_directory("full");
    const struct {
        const char* path;
        const char* error;  // nullptr: saved
        bool refused;       // the folder refuses the new file (injected: root may write anywhere)
    } cases[] = {
        {"new.png", nullptr, false},
        {"old.png", nullptr, false},
        {"fifo.png", "Cannot create file fifo.png: it is a FIFO, not a regular file.", false},
        {"folder.png", "Cannot create file folder.png: it is a folder, not a regular file.", false},
        {"closed/graph.png", "Cannot create file closed/graph.png: Permission denied.", true},
        {"full/graph.png", "Cannot create file full/graph.png: No space left on device.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Should the save wait on the FIFO after all, a reader that comes and goes ends the wait.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false, rescued = false;
        // Opening a FIFO for writing blocks until a reader opens it, which would hang the whole
        // test run. After 30 seconds this thread opens the reading end, without blocking itself,
        // and notes that it had to.
        std::thread rescue([&] {
            std::unique_lock<std::mutex> hold(lock);
            // The predicate is tested before sleeping too, so a save that finishes before this
            // thread starts to wait is still noticed.
            if (finished.wait_for(hold, std::chrono::seconds(30), [&] { return done; })) return;
            rescued = true;
            const int reader = ::open("fifo.png", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader >= 0) ::close(reader);
        });
        std::string message;
        {
            // The first letter of the path picks the error: "closed/" gets EACCES and any other
            // refused path ENOSPC. A new refused case has to fit this.
            refusal = c.refused ? (c.path[0] == 'c' ? EACCES : ENOSPC) : 0;
            posix::SetHook(&Refuse);
            message = MessageOf([&] { SaveFormPicture(GraphFrm, c.path); });
            // MessageOf turns the refusal into text, so control comes back here and the hook does
            // not stay on for later calls.
            posix::SetHook(nullptr);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            // Set under the lock, so the change cannot slip in between the waiter's test of done
            // and its sleep.
            done = true;
        }
        finished.notify_one();
        // The join comes before rescued is read, so that needs no lock, and before the locals the
        // thread refers to go out of scope.
        rescue.join();
        EXPECT_FALSE(rescued) << "the save waited on the FIFO";
        EXPECT_EQ(message, c.error ? c.error : "(no exception)");
        if (!c.error) {
            const QImage picture(c.path);
            // A file that cannot be read as a picture loads as a null QImage of width 0, so the
            // size check also proves that the text in old.png was replaced by a real picture.
            EXPECT_EQ(picture.width(), GraphFrm->ClientWidth());
            EXPECT_EQ(picture.height(), GraphFrm->ClientHeight());
        }
    }
    struct stat info {};
    // lstat looks at the name itself and shows that the refused save did not put a regular file in
    // the FIFO's place.
    ASSERT_EQ(::lstat("fifo.png", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
