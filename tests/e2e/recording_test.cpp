// Recording and statistics in the whole program: the right-button menu and its shortcuts, the REC
// mark and title, failures reported once, and a full-rate minute with no reading lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "graph/graph.h"
#include "platform/vcl/dialogs.h"
#include "reading/reading_state.h"
#include "tests/support/csv_rows.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/run_until.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::size_t RowsSoFar(const std::string& path) { return WholeRowsSoFar(ReadWholeFile(path)); }

struct Row {
    std::string voltage, current;
    bool operator==(const Row&) const = default;
};

// The rows of a CSV recording; every line must be whole and have the eight columns.
std::vector<Row> Rows(const std::string& text)
{
    std::vector<Row> rows;
    std::istringstream lines(text);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            EXPECT_EQ(line, RecordingHeader);
            header = false;
            continue;
        }
        const std::vector<std::string> fields = CsvFields(line);
        EXPECT_EQ(fields.size(), 8u) << line;
        if (fields.size() == 8) rows.push_back({fields[2], fields[3]});
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "cut last line";
    return rows;
}

// Presses keys on a window as the user would; shortcuts need it to be the active window.
void PressOn(TForm* form, Qt::Key key)
{
    form->Show();
    form->Handle()->activateWindow();
    QApplication::setActiveWindow(form->Handle());
    QApplication::processEvents();
    QTest::keyClick(form->Handle(), key, Qt::ControlModifier);
    QApplication::processEvents();
}

class Recording : public ::testing::Test {
protected:
    void TearDown() override
    {
        TSaveDialog::SetChooser({});
        TOpenDialog::SetChooser({});
    }
    RunFolder folder;
};

TEST_F(Recording, TheMenuAndItsShortcutsDriveRecordingStatisticsAndTheGraphPicture)
{
    folder.WriteFile("sequence.txt", "12,34V1,234A12.35V0.000A");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "sequence.txt", "--baud", "19200", "--rate", "40"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    Program program;
    const std::string plainTitle = Form1->Caption();

    struct Item {
        TMenuItem* item;
        const char* caption;
        const char* keys;
    };
    for (const Item& i : {Item{Form1->RecordItem, "Start recording", "Ctrl+R"},
                          Item{Form1->StatisticsItem, "Statistics\u2026", "Ctrl+T"},
                          Item{Form1->ResetStatisticsItem, "Reset statistics", ""},
                          Item{Form1->OpenFolderItem, "Open recordings folder", ""},
                          Item{Form1->SaveGraphItem, "Save graph as picture\u2026", "Ctrl+S"}}) {
        EXPECT_EQ(i.item->Caption(), i.caption);
        EXPECT_EQ(i.item->ShortCut(), i.keys) << i.caption;
    }
    // Nothing to reset before a connect; everything else can act.
    EXPECT_FALSE(Form1->ResetStatisticsItem->Enabled());
    EXPECT_TRUE(Form1->RecordItem->Enabled());

    // A right-click anywhere on the window opens the menu; the left-button drag is not started.
    bool menuShown = false;
    QTimer::singleShot(100, [&] {
        menuShown = Form1->ContextMenu->Showing() != nullptr;
        if (menuShown) Form1->ContextMenu->Showing()->close();
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(300, 60), Form1->Handle()->mapToGlobal(QPoint(300, 60)));
    QApplication::sendEvent(Form1->Handle(), &rightClick);
    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(Dragging);

    // Recording may start before the connect: the file is there, rows come with readings.
    PressOn(Form1, Qt::Key_R);
    ASSERT_TRUE(Form1->Recording()) << (program.errors.empty() ? "" : program.errors.front());
    const std::string name = Form1->RecordingName();
    EXPECT_EQ(name.rfind("recordings/kestrov-", 0), 0u) << name;
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_TRUE(Form1->RecordMark->Visible());
    EXPECT_EQ(Form1->RecordMark->Hint(), name);
    EXPECT_EQ(Form1->WindowTitle(), "Kestrov \u2014 recording") << "the taskbar tells it";
    EXPECT_EQ(Form1->Caption(), plainTitle) << "the designed caption stays";
    EXPECT_EQ(Form1->RecordItem->Caption(), "Stop recording");

    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);
    EXPECT_TRUE(RunUntil([&] { return RowsSoFar(name) >= 6; }, seconds(20)));

    // Statistics: shown by Ctrl+T, counting from the connect.
    PressOn(Form1, Qt::Key_T);
    EXPECT_TRUE(Form1->StatisticsItem->Checked());
    EXPECT_TRUE(Form1->ResetStatisticsItem->Enabled());

    PressOn(Form1, Qt::Key_R);
    EXPECT_FALSE(Form1->Recording());
    EXPECT_FALSE(Form1->RecordMark->Visible());
    EXPECT_EQ(Form1->Caption(), plainTitle);
    EXPECT_EQ(Form1->WindowTitle(), "Kestrov");
    const std::vector<Row> rows = Rows(ReadWholeFile(name));
    ASSERT_GE(rows.size(), 6u);
    for (const Row& row : rows) {
        EXPECT_TRUE((row == Row{"12.34", "1.234"}) || (row == Row{"12.35", "0.000"})) << row.voltage << " " << row.current;
    }

    // Ctrl+S in the graph window: the three charts and their labels at the window's pixels.
    std::string proposed;
    TSaveDialog::SetChooser([&](TSaveDialog& dialog) {
        proposed = dialog.FileName;
        EXPECT_EQ(dialog.InitialDir, "recordings");
        dialog.FileName = "recordings/graph";
        return true;
    });
    PressOn(GraphFrm, Qt::Key_S);
    EXPECT_EQ(proposed.rfind("kestrov-graph-", 0), 0u) << proposed;
    EXPECT_EQ(proposed.size(), std::string("kestrov-graph-20261216-140307.png").size()) << proposed;
    const QImage picture("recordings/graph.png");
    EXPECT_EQ(picture.width(), GraphFrm->ClientWidth());
    EXPECT_EQ(picture.height(), GraphFrm->ClientHeight());

    Form1->DisconnectBtn->Click();
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

// "Open recordings folder" on a machine without xdg-open, or with no file manager behind it: one
// box says so and gives the folder's path; with one, the folder is handed over and nothing shows.
TEST_F(Recording, OpenRecordingsFolderWithoutAFileManagerGivesThePathInABox)
{
#if defined(__SANITIZE_THREAD__)
    // Qt starts xdg-open with vfork semantics (clone), which ThreadSanitizer does not follow: the
    // child's steps land in the parent's thread state. The normal and ASan runs cover this test.
    GTEST_SKIP() << "xdg-open is started by a clone ThreadSanitizer cannot follow";
#endif
    const std::string tools = folder.Path() + "/tools";
    const std::string recordings = folder.Path() + "/recordings";
    const struct {
        const char* name;
        const char* opener;  // the xdg-open found on the PATH (a shell script), nullptr for none
        const char* why;     // nullptr: opened, no box
    } cases[] = {
        {"no xdg-open", nullptr, "xdg-open, which opens folders in the desktop's file manager, is not installed"},
        {"no file manager", "exit 3", "no file manager is installed (xdg-open found none)"},
        {"opener fails", "exit 4", "xdg-open could not open it (it ended with status 4)"},
        {"file manager", "echo $$ > opener.pid; printf '%s' \"$1\" > opened.txt", nullptr},
    };
    const char* const savedPath = std::getenv("PATH");
    const std::string path = savedPath ? savedPath : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tools);
        fs::create_directory(tools);
        if (c.opener) {
            folder.WriteFile("tools/xdg-open", std::string("#!/bin/sh\n") + c.opener + "\n");
            fs::permissions(tools + "/xdg-open", fs::perms::owner_all);
        }
        // The shell of the fake opener is found by its absolute path; nothing else is on the PATH.
        ::setenv("PATH", tools.c_str(), 1);
        Program program;
        Form1->OpenFolderItem->Click();
        if (c.why) {
            EXPECT_TRUE(RunUntil([&] { return !program.errors.empty(); }));
            EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot show the recordings folder: " + std::string(c.why) +
                                                               ". Your recordings are in:\n" + recordings});
        } else {
            EXPECT_TRUE(RunUntil([&] { return ReadWholeFile("opened.txt") == recordings; })) << ReadWholeFile("opened.txt");
            // Once the opener has ended and been collected, its end has been handled: no box.
            const pid_t opener = static_cast<pid_t>(std::stol(ReadWholeFile("opener.pid")));
            EXPECT_TRUE(RunUntil([&] { return ::kill(opener, 0) != 0; }));
            QApplication::processEvents();
            EXPECT_TRUE(program.errors.empty()) << program.errors.front();
        }
        ::setenv("PATH", path.c_str(), 1);
    }
    EXPECT_TRUE(fs::is_directory(recordings));
}

TEST_F(Recording, TheViewerShowsAChosenRecordingOrFollowsTheRunningOne)
{
#if defined(__SANITIZE_THREAD__)
    // Qt starts the viewer with vfork semantics (clone), which ThreadSanitizer does not follow: the
    // child's steps land in the parent's thread state. The normal and ASan runs cover this test.
    GTEST_SKIP() << "the viewer is started by a clone ThreadSanitizer cannot follow";
#endif
    // A kestrov-view on the PATH that writes down what it was given, one argument a line.
    const std::string tools = folder.Path() + "/tools";
    fs::create_directory(tools);
    folder.WriteFile("tools/kestrov-view", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > viewed.tmp\nmv viewed.tmp viewed.txt\n");
    fs::permissions(tools + "/kestrov-view", fs::perms::owner_all);
    const char* const savedPath = std::getenv("PATH");
    const std::string path = savedPath ? savedPath : "";
    ::setenv("PATH", (tools + ":" + path).c_str(), 1);
    auto viewed = [] {
        const std::string text = ReadWholeFile("viewed.txt");
        fs::remove("viewed.txt");
        return text;
    };
    Program program;
    EXPECT_EQ(Form1->OpenRecordingItem->Caption(), "Open recording\u2026");
    EXPECT_EQ(Form1->TimeGraphItem->Caption(), "Time graph of this recording");

    // A file chosen in the dialog, even one whose name starts with a dash, is shown as it is.
    folder.WriteFile("-old.csv", std::string(RecordingHeader) + "\n");
    TOpenDialog::SetChooser([](TOpenDialog& dialog) {
        dialog.FileName = "-old.csv";
        return true;
    });
    Form1->OpenRecordingItem->Click();
    ASSERT_TRUE(RunUntil([] { return fs::exists("viewed.txt"); }));
    EXPECT_EQ(viewed(), "--\n" + folder.Path() + "/-old.csv\n");

    // Following is offered only while a recording runs.
    Form1->ContextMenu->OnPopup(nullptr);
    EXPECT_FALSE(Form1->TimeGraphItem->Enabled());
    Form1->StartRecording();
    Form1->ContextMenu->OnPopup(nullptr);
    EXPECT_TRUE(Form1->TimeGraphItem->Enabled());
    Form1->TimeGraphItem->Click();
    ASSERT_TRUE(RunUntil([] { return fs::exists("viewed.txt"); }));
    EXPECT_EQ(viewed(), "--follow\n--\n" + folder.Path() + "/" + Form1->RecordingName() + "\n");
    Form1->StopRecording();
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();

    // Without the viewer: one box that says what is missing.
    fs::remove(tools + "/kestrov-view");
    Form1->OpenRecordingItem->Click();
    EXPECT_TRUE(RunUntil([&] { return !program.errors.empty(); }));
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot show the recording " + folder.Path() +
                                                       "/-old.csv: kestrov-view was not found on the PATH. Install "
                                                       "kestrov-view beside Kestrov (it comes with Kestrov's package)."});
    ::setenv("PATH", path.c_str(), 1);
}

TEST_F(Recording, AFullDiskOrARemovedFolderGivesOneErrorBoxAndTheRecordingStops)
{
    folder.WriteFile("sequence.txt", "12,34V1,234A");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "sequence.txt", "--baud", "115200", "--rate", "500"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    for (const bool removeFolder : {true, false}) {
        SCOPED_TRACE(removeFolder ? "folder removed" : "file size limit");
        Program program;
        Form1->StartRecording();
        const std::string name = Form1->RecordingName();
        Form1->ConnectBtn->Click();
        ASSERT_TRUE(RunUntil([&] { return RowsSoFar(name) >= 5; }, seconds(20)));

        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        std::uintmax_t fileLimit = 0;
        if (removeFolder) {
            fs::remove_all("recordings");
        } else {
            // What a full disk does to a write: the rest does not fit. Kestrov.inf stays far below.
            rlimit limited = saved;
            limited.rlim_cur = fileLimit = fs::file_size(name) + 30000;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        EXPECT_TRUE(RunUntil([&] { return !program.errors.empty(); }, seconds(20)));
        RunUntil([] { return false; }, milliseconds(1500));  // more ticks: no second box
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);

        ASSERT_EQ(program.errors.size(), 1u);
        const std::string cause = removeFolder ? "No such file or directory (the file or its folder was removed)"
                                               : "File too large";
        EXPECT_EQ(program.errors[0], "Recording stopped: cannot write " + name + ": " + cause);
        EXPECT_FALSE(Form1->Recording());
        EXPECT_FALSE(Form1->RecordMark->Visible());
        EXPECT_EQ(Form1->RecordItem->Caption(), "Start recording");
        if (!removeFolder) {
            const std::string text = ReadWholeFile(name);
            EXPECT_LE(text.size(), fileLimit);
            for (const Row& row : Rows(text)) EXPECT_EQ(row, (Row{"12.34", "1.234"}));
        }
        Form1->DisconnectBtn->Click();
        fs::remove_all("recordings");
    }
}

std::string Voltage(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d.%02d", i / 100 % 100, i % 100);
    return text;
}

std::string Current(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d.%03d", i / 10000 % 10, (i * 7 + i / 1000) % 1000);
    return text;
}

TEST_F(Recording, AFullRateMinuteAt115200LosesNoReading)
{
    // 57,600 distinct readings of 12 bytes: one minute of a line at 115,200 baud.
    constexpr int kReadings = 57600;
    std::string sequence = "A";  // the first unit letter after start is taken for nothing
    for (int i = 0; i < kReadings; ++i) sequence += Voltage(i) + "V" + Current(i) + "A";
    folder.WriteFile("minute.txt", sequence);
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "minute.txt", "--once", "--baud", "115200"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));

    Program program;
    Config->ComboBox1->SetItemIndex(8);  // 115200
    Form1->StartRecording();
    const std::string name = Form1->RecordingName();
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);
    const auto started = steady_clock::now();
    EXPECT_TRUE(RunUntil([&] { return sim.Wait(milliseconds(0)) >= 0; }, seconds(180)));
    const double seconds = duration<double>(steady_clock::now() - started).count();
    // The writer flushes every quarter second: the last rows follow the last byte shortly.
    EXPECT_TRUE(RunUntil([&] { return RowsSoFar(name) >= kReadings; }, std::chrono::seconds(10)));
    Form1->StopRecording();
    Form1->DisconnectBtn->Click();

    const std::vector<Row> rows = Rows(ReadWholeFile(name));
    // The first row that differs tells a reading lost in the stream from one lost at its end.
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(kReadings); ++i) {
        ASSERT_EQ(rows[i], (Row{Voltage(static_cast<int>(i)), Current(static_cast<int>(i))}))
            << "row " << i << " of " << rows.size() << ", after " << seconds << " s";
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kReadings)) << "after " << seconds << " s";
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
    std::printf("%d readings at 115200 baud in %.1f s, all recorded in order\n", kReadings, seconds);
}

}  // namespace
