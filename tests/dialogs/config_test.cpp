/*
 * Starts the program with a chosen settings file, works the configuration panel's widgets and
 * checks three places: the panel, the main window and the file. Start-up fills the panel from the
 * settings table; clicking SpeedButton1, the OK button, puts the panel's state back into the
 * table, saves the file and closes the panel. Translucency reaches the main window at once,
 * staying on top only at OK. FileWith and SavedLines write and read the file by line index, so
 * both depend on the fixed order of the lines.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>

#include "app/settings.h"
#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// The default settings file with some lines replaced.
std::string FileWith(const std::map<int, std::string>& changes)
{
    // Lines are replaced by index from 0, the others keep their defaults: {{12, "50"}} changes
    // just the opacity.
    std::string out;
    for (int k = 0; k < SettingsLineCount; ++k) {
        const auto change = changes.find(k);
        out += (change != changes.end() ? change->second : DefaultSettingsLines[static_cast<std::size_t>(k)]);
        out += "\r\n";
    }
    return out;
}

// The lines of the settings file as saved now.
std::vector<std::string> SavedLines(const RunFolder& folder)
{
    std::vector<std::string> lines;
    const std::string file = folder.ReadFile("Kestrov.inf");
    // Each line ends at its CR LF and the search goes on 2 bytes later. Empty lines are kept; a
    // tail without a line end is dropped, so it would show up as a wrong count.
    for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(file.substr(at, end - at));
    }
    return lines;
}

// Asks the real window for its flag, so a form that only remembers the style without applying it
// fails.
bool MainOnTop() { return Form1->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

TEST(ConfigPanel, StartUpFillsTheControlsAndCloseWritesThemBack)
{
    struct Case {
        const char* name;
        std::map<int, std::string> file;
        std::vector<std::string> errors;
        int port, speed;
        bool transparentBox;
        int slider;
        bool onTopBox, mainOnTop, mainTranslucent;
        int mainOpacity;
        // The five cells stored by closing, and the main window's translucency then.
        std::vector<std::string> stored;
        bool translucentAfter;
        int opacityAfter;
    };
    // A port outside the range goes to its nearest end, 7 to 3 and -5 to -1, while speed 9 selects
    // nothing, -1. Spelling counts: "True" leaves the transparency box off, though the main window
    // still starts translucent, and "FSSTAYONTOP" counts as normal; closing then writes "false"
    // and "fsNormal". Opacity 50 rises to 100, the slider's least value. A port or speed that is
    // no number gives one error and takes its default, 0 or 5.
    const Case cases[] = {
        {"defaults", {}, {}, 0, 5, true, 201, true, true, true, 201,
         {"0", "5", "true", "201", "fsStayOnTop"}, true, 201},
        {"translucency spelled with a capital", {{11, "True"}}, {}, 0, 5, false, 201, true, true, true, 201,
         {"0", "5", "false", "201", "fsStayOnTop"}, false, 201},
        // The main window keeps its opacity in the slider's range.
        {"opacity below the slider", {{12, "50"}}, {}, 0, 5, true, 100, true, true, true, 100,
         {"0", "5", "true", "100", "fsStayOnTop"}, true, 100},
        {"port past COM4", {{1, "7"}}, {}, 3, 5, true, 201, true, true, true, 201,
         {"3", "5", "true", "201", "fsStayOnTop"}, true, 201},
        {"port below none", {{1, "-5"}}, {}, -1, 5, true, 201, true, true, true, 201,
         {"-1", "5", "true", "201", "fsStayOnTop"}, true, 201},
        {"speed past the list", {{3, "9"}}, {}, 0, -1, true, 201, true, true, true, 201,
         {"0", "-1", "true", "201", "fsStayOnTop"}, true, 201},
        {"normal style", {{14, "fsNormal"}}, {}, 0, 5, true, 201, false, false, true, 201,
         {"0", "5", "true", "201", "fsNormal"}, true, 201},
        {"style in other letter case", {{14, "FSSTAYONTOP"}}, {}, 0, 5, true, 201, false, false, true, 201,
         {"0", "5", "true", "201", "fsNormal"}, true, 201},
        // The port takes its default and the rest of the creation runs.
        {"port not a number", {{1, "x"}}, {"'x' is not a valid integer value"}, 0, 5, true, 201, true, true,
         true, 201, {"0", "5", "true", "201", "fsStayOnTop"}, true, 201},
        {"speed not a number", {{3, ""}}, {"'' is not a valid integer value"}, 0, 5, true, 201, true, true,
         true, 201, {"0", "5", "true", "201", "fsStayOnTop"}, true, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        folder.WriteFile("Kestrov.inf", FileWith(c.file));
        Program program;
        EXPECT_EQ(program.errors, c.errors);
        EXPECT_EQ(Config->RadioGroup1->ItemIndex(), c.port);
        EXPECT_EQ(Config->ComboBox1->ItemIndex(), c.speed);
        EXPECT_EQ(Config->CheckBox2->Checked(), c.transparentBox);
        EXPECT_EQ(Config->TrackBar1->Position(), c.slider);
        EXPECT_EQ(Config->CheckBox1->Checked(), c.onTopBox);
        EXPECT_EQ(MainOnTop(), c.mainOnTop);
        EXPECT_EQ(Form1->AlphaBlend(), c.mainTranslucent);
        EXPECT_EQ(Form1->AlphaBlendValue(), c.mainOpacity);

        // Closing without touching a control still stores the panel's state, so corrected values
        // such as port 3 for 7 reach the file.
        Config->Show();
        Config->SpeedButton1->Click();
        EXPECT_FALSE(Config->Visible());
        const auto saved = SavedLines(folder);
        ASSERT_EQ(saved.size(), 15u);
        EXPECT_EQ((std::vector<std::string>{saved[1], saved[3], saved[11], saved[12], saved[14]}), c.stored);
        EXPECT_EQ(Form1->AlphaBlend(), c.translucentAfter);
        EXPECT_EQ(Form1->AlphaBlendValue(), c.opacityAfter);
        EXPECT_EQ(MainOnTop(), c.stored[4] == "fsStayOnTop");
    }
}

TEST(ConfigPanel, TranslucencyActsAtOnceStayOnTopOnlyAtOk)
{
    RunFolder folder;
    Program program;
    const std::string before = folder.ReadFile("Kestrov.inf");
    Config->Show();
    QSlider* slider = static_cast<QSlider*>(Config->TrackBar1->Handle());

    // The first click turns translucency off and the window fully opaque, the second turns it on
    // again; neither waits for OK.
    QTest::mouseClick(Config->CheckBox2->Handle(), Qt::LeftButton);
    EXPECT_FALSE(Form1->AlphaBlend());
    EXPECT_DOUBLE_EQ(Form1->Handle()->windowOpacity(), 1.0);
    QTest::mouseClick(Config->CheckBox2->Handle(), Qt::LeftButton);
    EXPECT_TRUE(Form1->AlphaBlend());

    QTest::keyClick(slider, Qt::Key_Right);  // arrow keys do not move it
    EXPECT_EQ(Config->TrackBar1->Position(), 201);
    // Home goes to the slider's minimum, 100, which is 100 / 255 = 0.392 as opacity. The tolerance
    // of 0.01 is wider than one step of 1 / 255.
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(Form1->AlphaBlendValue(), 100);
    EXPECT_NEAR(Form1->Handle()->windowOpacity(), 100 / 255.0, 0.01);

    QTest::mouseClick(Config->CheckBox1->Handle(), Qt::LeftButton);
    EXPECT_FALSE(Config->CheckBox1->Checked());
    EXPECT_TRUE(MainOnTop());
    EXPECT_EQ(folder.ReadFile("Kestrov.inf"), before);  // nothing stored before OK

    QTest::mouseClick(Config->SpeedButton1->Handle(), Qt::LeftButton);
    EXPECT_FALSE(Config->Visible());
    EXPECT_FALSE(MainOnTop());
    EXPECT_EQ(Setting(SettingFormStyle), "fsNormal");
    EXPECT_EQ(SavedLines(folder)[12], "100");
}

TEST(ConfigPanel, OpensModallyCentredOverTheMainWindowThenKeepsItsPlace)
{
    RunFolder folder;
    Program program;
    QTimer watchdog;  // a broken test must not leave the modal loop running
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { Config->Hide(); });
    watchdog.start(10000);

    // Queued before the click, because Click returns only when the modal panel has closed; the
    // lambda runs inside that loop.
    QTimer::singleShot(0, [] {
        EXPECT_TRUE(Config->Modal());
        EXPECT_EQ(Config->Left(), Form1->Left() + (Form1->Width() - Config->Width()) / 2);
        EXPECT_EQ(Config->Top(), Form1->Top() + (Form1->ClientHeight() - Config->ClientHeight()) / 2);
        const auto radios = Config->RadioGroup1->Handle()->findChildren<QRadioButton*>();
        // A failed ASSERT leaves only the lambda, not the test; the panel then stays open until
        // the watchdog hides it.
        ASSERT_EQ(radios.size(), 4);
        QTest::mouseClick(radios[2], Qt::LeftButton);
        Config->SpeedButton1->Click();
    });
    Form1->ConfigBtn->Click();
    EXPECT_FALSE(Config->Visible());
    EXPECT_EQ(Config->RadioGroup1->ItemIndex(), 2);
    EXPECT_EQ(SavedLines(folder)[1], "2");

    // Moving the main window does not move the panel at its next showing.
    const int left = Config->Left(), top = Config->Top();
    // A panel centred anew would now stand 100 further right and 50 lower.
    Form1->SetLeft(Form1->Left() + 100);
    Form1->SetTop(Form1->Top() + 50);
    QTimer::singleShot(0, [left, top] {
        EXPECT_EQ(Config->Left(), left);
        EXPECT_EQ(Config->Top(), top);
        Config->SpeedButton1->Click();
    });
    Form1->ConfigBtn->Click();
    EXPECT_TRUE(program.errors.empty());
}

TEST(ConfigPanel, TypedSpeedChoosesTheFirstEntryItBegins)
{
    RunFolder folder;
    Program program;
    Config->Show();
    QLineEdit* edit = Config->ComboBox1->Handle()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    struct Step {
        const char* name;
        const char* keys;  // typed characters, or "\b" for backspace, "" for select all
        int index;
        const char* text;
    };
    // The steps build on each other. Typing 1 replaces the selected text and completes to 14400,
    // with the added 4400 selected; 9 replaces that part, and 19 completes to 19200. Backspace
    // deletes just the selection and adds no completion, leaving 19, then 1, which picks entry 4
    // again. With x no entry matches, so index 4 stays.
    const Step steps[] = {
        {"select all", "", 5, "19200"},
        {"one completes the first entry", "1", 4, "14400"},
        {"nine moves on", "9", 5, "19200"},
        {"backspace removes the completion", "\b", 5, "19"},
        {"backspace again", "\b", 4, "1"},
        {"a text beginning no entry changes nothing", "x", 4, "1x"},
        {"emptied", "\b\b", -1, ""},
        {"from empty", "57", 7, "57600"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (*s.keys == '\0') QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        for (const char* k = s.keys; *k; ++k) {
            if (*k == '\b') QTest::keyClick(edit, Qt::Key_Backspace);
            else QTest::keyClicks(edit, QString(QChar(*k)));
        }
        EXPECT_EQ(Config->ComboBox1->ItemIndex(), s.index);
        EXPECT_EQ(edit->text().toStdString(), s.text);
    }
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    Config->SpeedButton1->Click();
    EXPECT_EQ(SavedLines(folder)[3], "-1");
}

TEST(ConfigPanel, ASaveThatFailsIsReportedAndThePanelStillCloses)
{
    RunFolder folder;
    Program program;
    // Start-up has already created the default file, so it must go before a folder can take its
    // name.
    std::filesystem::remove(folder.Path() + "/Kestrov.inf");
    std::filesystem::create_directory(folder.Path() + "/Kestrov.inf");  // nothing can replace a folder
    Config->Show();
    // Turns staying on top off, so that the table has a change to keep when the save fails.
    Config->CheckBox1->Click();
    Config->SpeedButton1->Click();
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot create file Kestrov.inf"});
    EXPECT_FALSE(Config->Visible());
    EXPECT_EQ(Setting(SettingFormStyle), "fsNormal");  // kept in the table for the next save
}

}  // namespace
