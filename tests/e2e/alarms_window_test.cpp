// The alarms in the whole program: the dialog's rules kept in Kestrov.ini across a restart and a
// bad rule refused with its position; with a meter playing a scripted curve, the ALM mark and the
// title follow the alarm, and a stop rule ends a running recording with its events file whole; the
// capacity test's row holds the recording's charge where the cut-off began to hold.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "alarms/events_file.h"
#include "alarms/rule.h"
#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "dialogs/alarms_dialog.h"
#include "dialogs/capacity_test_dialog.h"
#include "platform/vcl/sound.h"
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

// Eight readings at 12 V, then eight at 9 V, over and over: at 20 readings a second, 0.4 s each.
std::string DippingMeter()
{
    std::string sequence;
    for (int i = 0; i < 8; ++i) sequence += "12,00V0,500A\n";
    for (int i = 0; i < 8; ++i) sequence += "09,00V0,500A\n";
    return sequence;
}

void SaveRules(const std::vector<AlarmRuleChoice>& rules)
{
    AlarmsDialog* dialog = Form1->ShowAlarmsDialog();
    for (std::size_t row = 0; row < AlarmsDialog::RuleRows; ++row) {
        dialog->RuleEdits[row]->SetText(row < rules.size() ? rules[row].text : std::string());
        dialog->EnabledBoxes[row]->SetChecked(row < rules.size() ? rules[row].enabled : true);
    }
    dialog->SaveClick();
    ASSERT_EQ(dialog->Note(), "");
}

std::vector<std::string> EventNames(const std::string& text)
{
    std::vector<std::string> names;
    for (const std::string& line : CsvRowLines(text)) {
        const std::vector<std::string> fields = CsvFields(line);
        if (fields.size() == 5) names.push_back(fields[2]);
    }
    return names;
}

TEST(AlarmsWindow, TheDialogsRulesSurviveARestartAndABadRuleIsRefusedWithItsPosition)
{
    RunFolder folder;
    const std::vector<AlarmRuleChoice> rules = {{"current>2.5 hysteresis 0.1: event", true},
                                                {"voltage<10.5 for 5s: stop", false},
                                                {"nodata for 10s", true}};
    {
        Program program;
        AlarmsDialog* dialog = Form1->ShowAlarmsDialog();
        for (std::size_t row = 0; row < rules.size(); ++row) {
            dialog->RuleEdits[row]->SetText(rules[row].text);
            dialog->EnabledBoxes[row]->SetChecked(rules[row].enabled);
        }
        // A fourth that does not parse: nothing is kept, the note says where and what.
        dialog->RuleEdits[3]->SetText("power>>3");
        dialog->SaveClick();
        EXPECT_EQ(dialog->Note(), "Rule 4 " + ParseRule("power>>3").error.Message() + ".");
        EXPECT_NE(dialog->Note().find("at character 7"), std::string::npos) << dialog->Note();
        EXPECT_TRUE(dialog->Visible());
        EXPECT_EQ(OwnSettings().ReadString("Alarms", "Rule1", ""), "");

        dialog->RuleEdits[3]->SetText("");
        dialog->SaveClick();
        EXPECT_EQ(dialog->Note(), "");
        EXPECT_FALSE(dialog->Visible());
        EXPECT_TRUE(program.errors.empty()) << program.errors.front();
    }
    Program program;
    AlarmsDialog* dialog = Form1->ShowAlarmsDialog();
    EXPECT_EQ(dialog->Choices().rules, rules);
    EXPECT_EQ(Form1->AlarmsItem->Caption(), "Alarms\u2026");
}

// The words under the rules show whole at the dialog's font: nothing below lies over them, and the
// dialog holds everything.
TEST(AlarmsWindow, TheHelpUnderTheRulesShowsWhole)
{
    RunFolder folder;
    Program program;
    AlarmsDialog* dialog = Form1->ShowAlarmsDialog();
    ASSERT_TRUE(RunUntil([&] { return dialog->Visible(); }));
    const TLabel* help = dialog->HelpText;
    EXPECT_GE(help->Height(), help->WrappedHeight());
    EXPECT_LE(help->Top() + help->Height(), dialog->ProgramEdit->Top());
    EXPECT_LE(dialog->SaveBtn->Top() + dialog->SaveBtn->Height(), dialog->ClientHeight());
    EXPECT_LE(help->Left() + help->Width(), dialog->ClientWidth());
}

TEST(AlarmsWindow, TheMarkShowsAndClearsAndAStopRuleEndsTheRecordingWithItsEvents)
{
    RunFolder folder;
    folder.WriteFile("dipping.txt", DippingMeter());
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "dipping.txt", "--rate", "20"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    // The alarm sound, where the program finds it; with no sound device it is not heard, and no
    // box says so.
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "Sounds", "Sounds");
    ASSERT_EQ(ReadWholeFile("Sounds/alarm.wav").substr(0, 4), "RIFF");
    // The sound module lives beside the program in the run folder, not beside this test.
    ASSERT_TRUE(LoadSoundModuleFrom(KESTROV_PICTURES_DIR));
    Program program;
    SaveRules({{"voltage<10.5: event, sound", true}});
    EXPECT_FALSE(Form1->AlarmMark->Visible());
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);

    ASSERT_TRUE(RunUntil([] { return Form1->AlarmMark->Visible(); }, seconds(10)));
    EXPECT_EQ(Form1->AlarmMark->Caption(), "ALM");
    EXPECT_EQ(Form1->AlarmMark->Hint().rfind("Alarm: voltage<10.5", 0), 0u) << Form1->AlarmMark->Hint();
    EXPECT_NE(Form1->AlarmMark->Hint().find(" at 9"), std::string::npos) << Form1->AlarmMark->Hint();
    EXPECT_EQ(Form1->WindowTitle().rfind("Kestrov \u2014 alarm: voltage<10.5", 0), 0u) << Form1->WindowTitle();
    ASSERT_TRUE(RunUntil([] { return !Form1->AlarmMark->Visible(); }, seconds(10)));
    EXPECT_EQ(Form1->WindowTitle(), "Kestrov");
    const std::vector<std::string> recent = Form1->RecentAlarmEvents();
    ASSERT_GE(recent.size(), 2u);
    EXPECT_NE(recent.back().find("alarm_off  voltage<10.5"), std::string::npos) << recent.back();

    // A stop rule ends the recording at the dip; its events file has the whole story.
    SaveRules({{"voltage<10.5 for 0.1s: stop", true}});
    ASSERT_TRUE(RunUntil([] { return !Form1->AlarmMark->Visible(); }, seconds(10)));
    Form1->StartRecording();
    const std::string name = Form1->RecordingName();
    ASSERT_TRUE(RunUntil([] { return !Form1->Recording(); }, seconds(10)));
    EXPECT_FALSE(Form1->RecordMark->Visible());
    const std::vector<std::string> events = EventNames(ReadWholeFile(EventsFileName(name)));
    EXPECT_EQ(events, (std::vector<std::string>{"recording_started", "alarm_on", "stop", "recording_stopped"}));
    // The recording's last row is the reading that fired the stop.
    const std::vector<std::string> rows = CsvRowLines(ReadWholeFile(name));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(CsvFields(rows.back())[2], "09.00") << rows.back();

    Form1->DisconnectBtn->Click();
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

// An alarm whose condition holds from the first reading goes on once at a connect, not again when
// the window's next tick looks at the new line.
TEST(AlarmsWindow, AnAlarmThatHoldsAtConnectGoesOnOnce)
{
    RunFolder folder;
    folder.WriteFile("low.txt", "09,00V0,500A\n");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "low.txt", "--rate", "20"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    Program program;
    SaveRules({{"voltage<10.5: event", true}});
    const auto before = ProgramPipeline().Published();
    Form1->ConnectToChosenPort(true);
    ASSERT_TRUE(ConnectedFlag);
    // The first readings reach the rules before the window ticks, as at a start with --connect.
    ASSERT_TRUE(WaitUntil([&] { return ProgramPipeline().Published() >= before + 2; }, seconds(10)));
    // Then a second of readings and ticks.
    ASSERT_TRUE(RunUntil([&] { return ProgramPipeline().Published() >= before + 22; }, seconds(10)));
    ASSERT_TRUE(RunUntil([] { return !Form1->RecentAlarmEvents().empty(); }));
    std::size_t on = 0;
    for (const std::string& event : Form1->RecentAlarmEvents()) on += event.find("alarm_on") != std::string::npos;
    EXPECT_EQ(on, 1u) << ::testing::PrintToString(Form1->RecentAlarmEvents());
    EXPECT_TRUE(Form1->AlarmMark->Visible());
    Form1->DisconnectBtn->Click();
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

// A rule kept in Kestrov.ini that this Kestrov refuses (an older one took a hysteresis wider than
// half its band) is left out with one box naming it, however often the line is opened; the other
// rules run.
TEST(AlarmsWindow, AKeptRuleNowRefusedIsSaidOnceAndTheOthersRun)
{
    RunFolder folder;
    folder.WriteFile("low.txt", "09,00V0,500A\n");
    folder.WriteFile("Kestrov.ini", "[Alarms]\nRule1=voltage outside 1..2 hysteresis 0.6\nEnabled1=1\n"
                                    "Rule2=voltage<10.5: event\nEnabled2=1\n");
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "low.txt", "--rate", "20"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    Program program;
    for (int connect = 0; connect < 2; ++connect) {
        Form1->ConnectToChosenPort(true);
        ASSERT_TRUE(ConnectedFlag);
        ASSERT_TRUE(RunUntil([] { return Form1->AlarmMark->Visible(); }, seconds(10)));
        Form1->DisconnectBtn->Click();
    }
    ASSERT_EQ(program.errors.size(), 1u) << ::testing::PrintToString(program.errors);
    EXPECT_NE(program.errors.front().find("'voltage outside 1..2 hysteresis 0.6' is left out"), std::string::npos)
        << program.errors.front();
}

// Rules saved while a recording runs apply at once; its events file (made then when the recording
// began without rules) says from where.
TEST(AlarmsWindow, RulesSavedWhileRecordingApplyAtOnceWithARowSayingSo)
{
    const std::string low = ParseRule("voltage<10.5: event").rule->Text();
    struct Case {
        std::vector<AlarmRuleChoice> before;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {{{"voltage<8: event", true}}, {"recording_started", "rules_changed", "alarm_on", "recording_stopped"}},
        {{}, {"recording_started", "rules_changed", "alarm_on", "recording_stopped"}},
    };
    for (const Case& c : cases) {
        RunFolder folder;
        folder.WriteFile("low.txt", "09,00V0,500A\n");
        SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "low.txt", "--rate", "20"});
        ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
        Program program;
        SaveRules(c.before);
        Form1->ConnectBtn->Click();
        Form1->StartRecording();
        const std::string name = Form1->RecordingName();
        const auto published = ProgramPipeline().Published();
        ASSERT_TRUE(RunUntil([&] { return ProgramPipeline().Published() >= published + 5; }));
        EXPECT_FALSE(Form1->AlarmMark->Visible());

        SaveRules({{"voltage<10.5: event", true}});  // no note: nothing waits for the next recording
        EXPECT_TRUE(RunUntil([] { return Form1->AlarmMark->Visible(); })) << "the new rule works on this recording";
        ASSERT_TRUE(Form1->Recording());
        Form1->StopRecording();

        const std::string text = ReadWholeFile(EventsFileName(name));
        EXPECT_EQ(EventNames(text), c.events) << text;
        for (const std::string& line : CsvRowLines(text)) {
            const std::vector<std::string> fields = CsvFields(line);
            if (fields.size() == 5 && (fields[2] == "rules_changed" || fields[2] == "alarm_on")) {
                EXPECT_EQ(fields[3], low) << line;
            }
        }
        Form1->DisconnectBtn->Click();
        EXPECT_TRUE(program.errors.empty()) << program.errors.front();
    }
}

TEST(AlarmsWindow, TheCapacityTestEndsAtTheCutOffWithTheRecordingsFiguresThere)
{
    RunFolder folder;
    folder.WriteFile("dipping.txt", DippingMeter());
    SimProcess sim({"--dir", "ports", "--name", "COM1", "--sequence", "dipping.txt", "--rate", "20"});
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    Program program;
    Form1->ConnectBtn->Click();
    ASSERT_TRUE(ConnectedFlag);

    CapacityTestDialog* dialog = Form1->ShowCapacityTestDialog();
    dialog->CutOffEdit->SetText("10,5");
    dialog->StartClick();
    EXPECT_EQ(dialog->NoteText->Caption().rfind("Cut-off voltage:", 0), 0u) << dialog->NoteText->Caption();
    EXPECT_FALSE(Form1->Recording());
    dialog->CutOffEdit->SetText("10.5");
    dialog->HoldEdit->SetText("0.2");
    dialog->StartClick();
    ASSERT_TRUE(Form1->Recording()) << dialog->NoteText->Caption();
    const std::string name = Form1->RecordingName();
    ASSERT_TRUE(RunUntil([] { return !Form1->Recording(); }, seconds(10)));
    EXPECT_FALSE(Form1->CapacityTestRunning());

    const std::vector<std::string> summary = CsvRowLines(ReadWholeFile("recordings/capacity-tests.csv"));
    ASSERT_EQ(summary.size(), 1u);
    const std::vector<std::string> result = CsvFields(summary[0]);
    ASSERT_EQ(result.size(), 9u) << summary[0];
    EXPECT_EQ(result[8], "stopped by voltage<10.5 for 200ms: stop");
    // The charge and energy of the row where the voltage went under the cut-off for the last time.
    const std::vector<std::string> rows = CsvRowLines(ReadWholeFile(name));
    std::size_t dip = rows.size();
    while (dip > 0 && CsvFields(rows[dip - 1])[2] == "09.00") --dip;
    ASSERT_LT(dip, rows.size());
    EXPECT_EQ(result[3], CsvFields(rows[dip])[6]) << rows[dip];
    EXPECT_EQ(result[4], CsvFields(rows[dip])[7]) << rows[dip];

    Form1->DisconnectBtn->Click();
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
}

}  // namespace
