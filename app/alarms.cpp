// Our own feature on the main window: the alarms. "Alarms..." in the right-button menu opens
// their dialog; the rules are kept in Kestrov.ini ([Alarms] Rule1=..., Enabled1=..., Program=).
// The enabled rules run as one more subscriber of the program's pipeline, evaluated on the
// reading side as kestrov-log does (alarms/run_alarms.h); the refresh tick checks the rules that
// wait for time (nodata), shows a red ALM mark beside REC while an alarm is on, plays the sound
// of the rules that ask for it, and ends the recording at a stop. While recording, the events go
// to NAME.events.csv beside it; rules saved meanwhile take over at once, after a rules_changed
// row. The capacity test (app/capacity_testing.cpp) adds its stop rule to theirs, and takes its result
// from them when its recording ends.
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "alarms/capacity_summary.h"
#include "alarms/events_file.h"
#include "alarms/run_alarms.h"
#include "app/layout.h"
#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "dialogs/alarms_dialog.h"
#include "dialogs/statistics_window.h"
#include "display/refresh.h"
#include "platform/posix/spawn.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/sound.h"
#include "platform/posix/output_file.h"
#include "reading/reading_state.h"
#include "record/row_format.h"

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr const char* Section = "Alarms";
constexpr const char* SoundFile = "Sounds/alarm.wav";
// The last events the statistics window lists.
constexpr std::size_t RecentCount = 4;

// The rules at work, subscribed to the program's pipeline while they exist.
std::unique_ptr<RunAlarms> Active;
AlarmsDialog* Dialog = nullptr;
// Active runs for the running recording: it takes the readings through the recording's road (with
// the recorder, in one call, so both count the same readings), and writes its events file.
bool RecordingEvents = false;
bool StopHandled = false;      // Active's stop has ended the recording
std::set<std::size_t> SoundedRules;  // the sounding rules that are on, so each sounds once per alarm

// The running recording's start.
steady_clock::time_point RecordingStart;
system_clock::time_point RecordingStartWall;
// The capacity test, which sets it as it is made.
AlarmsCompanion Companion;

// The running capacity test's stop rule, or "".
std::string CapacityRule() { return Companion.testRule ? Companion.testRule() : std::string(); }

// Events found on the reading side, for the refresh tick to show and to hand to the live feed.
std::mutex EventsLock;
std::vector<std::pair<std::string, std::string>> NewEvents;  // (event, text)
std::deque<std::string> Recent;  // UI thread

AlarmChoices StoredChoices()
{
    TMemIniFile& ini = OwnSettings();
    AlarmChoices choices;
    for (int i = 1; i <= AlarmsDialog::RuleRows; ++i) {
        const std::string text = ini.ReadString(Section, "Rule" + std::to_string(i), "");
        if (text.empty()) continue;
        choices.rules.push_back({text, ini.ReadBool(Section, "Enabled" + std::to_string(i), true)});
    }
    choices.program = ini.ReadString(Section, "Program", "");
    return choices;
}

void StoreChoices(const AlarmChoices& choices)
{
    TMemIniFile& ini = OwnSettings();
    for (std::size_t i = 0; i < static_cast<std::size_t>(AlarmsDialog::RuleRows); ++i) {
        // Rows past the rules are written empty: they are read as none.
        const bool kept = i < choices.rules.size();
        ini.WriteString(Section, "Rule" + std::to_string(i + 1), kept ? choices.rules[i].text : std::string());
        ini.WriteBool(Section, "Enabled" + std::to_string(i + 1), kept ? choices.rules[i].enabled : true);
    }
    ini.WriteString(Section, "Program", choices.program);
    SaveOwnSettings();
}

// The enabled rules that parse. Kestrov.ini may have been edited by hand, or hold a rule that an
// older Kestrov took and this one refuses (a hysteresis wider than half its band): those are left
// out, and said once for each text.
std::vector<AlarmRule> EnabledRules()
{
    static std::vector<std::string> refusalsSaid;
    std::vector<AlarmRule> rules;
    for (const AlarmRuleChoice& choice : StoredChoices().rules) {
        if (!choice.enabled) continue;
        auto parsed = ParseRule(choice.text);
        if (parsed.rule) {
            rules.push_back(*parsed.rule);
        } else if (std::find(refusalsSaid.begin(), refusalsSaid.end(), choice.text) == refusalsSaid.end()) {
            refusalsSaid.push_back(choice.text);
            Application->ShowException(Exception("Alarms: the rule '" + choice.text + "' is left out: " + parsed.error.Message() +
                                                 ". Mend it in the Alarms dialog (right-button menu)."));
        }
    }
    if (const std::string rule = CapacityRule(); !rule.empty()) {
        if (auto parsed = ParseRule(rule); parsed.rule) rules.push_back(*parsed.rule);
    }
    return rules;
}

// A run of the rules with the dialog's program and the live feed told of its events.
std::unique_ptr<RunAlarms> MakeRun(std::vector<AlarmRule> rules)
{
    auto run = std::make_unique<RunAlarms>(std::move(rules), steady_clock::now());
    const std::string program = StoredChoices().program;
    if (!program.empty()) {
        // The dialog checked it. One gone since (or a name edited into Kestrov.ini) is not run at
        // all: a bare name would otherwise be looked for in the current folder. Said once a run.
        static std::string missingSaid;
        if (const std::string path = posix::FindProgram(program); !path.empty()) {
            run->RunProgram(path);
        } else if (missingSaid != program) {
            missingSaid = program;
            Application->ShowException(Exception("Alarms: cannot find the program " + program +
                                                 ", so the alarms run without it. Choose it again in the Alarms dialog "
                                                 "(right-button menu)."));
        }
    }
    run->PublishTo([](std::string_view event, const std::string& text) {
        std::lock_guard guard(EventsLock);
        if (NewEvents.size() < 64) NewEvents.emplace_back(std::string(event), text);
    });
    return run;
}

void EndActive()
{
    if (!Active) return;
    // A recording's rules were taken off the pipeline with the recording's road.
    if (!RecordingEvents) ProgramPipeline().Unsubscribe(Active->Subscriber());
    Active->Finish();
    Active.reset();
    RecordingEvents = false;
    StopHandled = false;
    SoundedRules.clear();
}

}  // namespace

void TForm1::MakeAlarmFeatures()
{
    AlarmsItem = ContextMenu->Add("Alarms\u2026");
    AlarmsItem->OnClick = [this](TObject*) { ShowAlarmsDialog(); };

    // Above REC, on the same free spot of the dark panel.
    AlarmMark = MakePanelMark(this, 121, "ALM", clRed);
    {
        std::lock_guard guard(EventsLock);
        NewEvents.clear();
    }
    Recent.clear();
    StartAlarms();
    AddTickWork([this] { AlarmsTick(); });
    AccompanyRecording({[this](const std::string& recording, steady_clock::time_point start,
                               system_clock::time_point startWall) { return AlarmsRecordingStarted(recording, start, startWall); },
                        [this] { AlarmsRecordingStopped(); }, [this] { return AlarmTitleNote(); },
                        [this] { return RecentAlarmEvents(); }});
}

AlarmsDialog* TForm1::ShowAlarmsDialog()
{
    if (!Dialog) {
        Dialog = new AlarmsDialog(Application);
        Dialog->OnSave = [this](const AlarmChoices& choices) { return SaveAlarms(choices); };
    }
    Dialog->ShowChoices(StoredChoices());
    Dialog->Show();
    Dialog->BringToFront();
    return Dialog;
}

std::string TForm1::SaveAlarms(const AlarmChoices& choices)
{
    StoreChoices(choices);
    if (Recording() || RecordingEvents) {
        // The test's figures are counted by the rules it started with.
        if (!CapacityRule().empty()) return "Saved. The capacity test keeps the rules it started with; these apply when it ends.";
        // A stop has fired: the recording ends at the next tick, and these rules apply then.
        if (!(Active && Active->Stop())) ChangeRecordingRules();
    } else {
        StartAlarms();
    }
    ShowAlarmState();
    return {};
}

void TForm1::StartAlarms(const std::string& recording, std::chrono::steady_clock::time_point start,
                         std::chrono::system_clock::time_point startWall)
{
    EndActive();
    std::vector<AlarmRule> rules = EnabledRules();
    if (rules.empty()) return;
    Active = MakeRun(std::move(rules));
    if (!recording.empty()) {
        const std::string eventsName = EventsFileName(recording);
        OutputFile file;
        if (const int error = file.CreateNew(eventsName); error != 0) {
            Application->ShowException(Exception("Cannot write the alarm events file " + eventsName + ": " +
                                                 ErrorText(error) + ". The alarms run without it."));
        } else {
            Active->WriteEvents(std::move(file), eventsName, start);
            Active->Announce(AlarmEventKind::RecordingStarted, start, startWall);
        }
        Active->OnStop([] { CloseRecordingAtNextReading(); });
        RecordingEvents = true;
        return;  // the recording's road hands it the readings
    }
    ProgramPipeline().Subscribe(Active->Subscriber());
}

void TForm1::ChangeRecordingRules()
{
    const auto now = steady_clock::now();
    const auto wall = system_clock::now();
    std::vector<AlarmRule> rules = EnabledRules();
    // A recording without rules stays without them, and without an events file.
    if (rules.empty() && !(Active && RecordingEvents)) return;
    std::unique_ptr<RunAlarms> next = MakeRun(std::move(rules));
    next->OnStop([] { CloseRecordingAtNextReading(); });
    if (Active && RecordingEvents) {
        SwapRecordingAlarms(&next->Subscriber(), [&] { Active->HandEventsTo(*next, now, wall); });
        const std::string failure = Active->Finish();
        if (!failure.empty()) Application->ShowException(Exception("Alarm events: " + failure));
    } else {
        // The recording began without rules, so without an events file: it gets one now, which
        // tells when the recording began and from when these rules hold.
        EndActive();
        const std::string eventsName = EventsFileName(RecordingName());
        OutputFile file;
        if (const int error = file.CreateNew(eventsName); error != 0) {
            Application->ShowException(Exception("Cannot write the alarm events file " + eventsName + ": " +
                                                 ErrorText(error) + ". The alarms run without it."));
        } else {
            RunAlarms before({}, RecordingStart);
            before.WriteEvents(std::move(file), eventsName, RecordingStart);
            before.Announce(AlarmEventKind::RecordingStarted, RecordingStart, RecordingStartWall);
            before.HandEventsTo(*next, now, wall);
        }
        SwapRecordingAlarms(&next->Subscriber(), [] {});
    }
    Active = std::move(next);
    RecordingEvents = true;
    StopHandled = false;
    SoundedRules.clear();
    std::string texts;
    for (const AlarmRule& rule : Active->Rules()) texts += (texts.empty() ? "" : "; ") + rule.Text();
    TellLiveFeed("rules_changed", texts);
}

void AccompanyAlarms(AlarmsCompanion companion) { Companion = std::move(companion); }

ReadingSubscriber* TForm1::AlarmsRecordingStarted(const std::string& recording, std::chrono::steady_clock::time_point start,
                                                  std::chrono::system_clock::time_point startWall)
{
    RecordingStart = start;
    RecordingStartWall = startWall;
    StartAlarms(recording, start, startWall);
    return Active ? &Active->Subscriber() : nullptr;
}

void TForm1::AlarmsRecordingStopped()
{
    if (!Active || !RecordingEvents) return;
    const auto end = steady_clock::now();
    const auto endWall = system_clock::now();
    Active->Announce(AlarmEventKind::RecordingStopped, end, endWall);
    const std::string failure = Active->Finish();
    if (!CapacityRule().empty() && Companion.testEnded) {
        const auto stop = Active->Stop();
        Companion.testEnded(MakeRunResult(stop, Active->Totals(), RecordingStart, RecordingStartWall, end, endWall,
                                          stop ? "stopped by " + stop->ruleText : std::string("stopped by hand")));
    }
    RecordingEvents = false;
    // The rules saved meanwhile, and a stop rule ready for the next recording.
    StartAlarms();
    if (!failure.empty()) Application->ShowException(Exception("Alarm events: " + failure));
}

void TForm1::AlarmsLineOpening()
{
    // A running recording keeps its rules' state. Starting them anew at the next tick instead
    // would let the first readings put an alarm that holds on twice (two events, two program runs).
    if (Active && !RecordingEvents) StartAlarms();
}

bool TForm1::AlarmOn() const { return Active && !Active->ActiveAlarms().empty(); }

std::vector<std::string> TForm1::RecentAlarmEvents() const { return {Recent.begin(), Recent.end()}; }

std::string TForm1::AlarmTitleNote() const
{
    if (!Active) return {};
    const auto alarms = Active->ActiveAlarms();
    if (alarms.empty()) return {};
    std::string note = " \u2014 alarm: " + alarms.front().ruleText;
    if (alarms.size() > 1) note += " and " + std::to_string(alarms.size() - 1) + " more";
    return note;
}

void TForm1::AlarmsTick()
{
    const auto now = steady_clock::now();
    if (Active && ConnectedFlag) Active->Tick(now, system_clock::now());

    std::vector<std::pair<std::string, std::string>> events;
    {
        std::lock_guard guard(EventsLock);
        events.swap(NewEvents);
    }
    for (const auto& [event, text] : events) {
        TellLiveFeed(event.c_str(), text);
        Recent.push_back(IsoLocalTime(system_clock::now()).substr(11, 8) + "  " + event + "  " + text);
        if (Recent.size() > RecentCount) Recent.pop_front();
    }
    if (Active) {
        // The events file's and the program's failures, each in one box a run (a program that
        // fails at every alarm does not flood the screen); the alarms themselves show on the mark.
        static std::set<std::string> said;
        for (const std::string& notice : Active->TakeNotices()) {
            if (notice.rfind("cannot ", 0) == 0 && said.insert(notice).second) {
                Application->ShowException(Exception("Alarms: " + notice));
            }
        }
        if (Active->Stop() && !StopHandled) {
            StopHandled = true;
            if (Recording()) {
                try {
                    StopRecording();
                } catch (const std::exception& e) {
                    Application->ShowException(e);
                }
            }
        }
    }
    ShowAlarmState();
}

void TForm1::ShowAlarmState()
{
    const auto alarms = Active ? Active->ActiveAlarms() : std::vector<AlarmEvaluator::ActiveAlarm>();
    std::set<std::size_t> on;
    std::string hint;
    bool sound = false;
    for (const auto& alarm : alarms) {
        on.insert(alarm.rule);
        AlarmEvent event;
        event.ruleText = alarm.ruleText;
        event.quantity = alarm.quantity;
        event.value = alarm.value;
        if (!hint.empty()) hint += '\n';
        hint += "Alarm: " + AlarmEventText(event);
        if (Active->Rules()[alarm.rule].sound && !SoundedRules.count(alarm.rule)) sound = true;
    }
    std::erase_if(SoundedRules, [&on](std::size_t rule) { return !on.count(rule); });
    for (std::size_t rule : on) {
        if (Active->Rules()[rule].sound) SoundedRules.insert(rule);
    }
    if (sound) PlaySoundFile(SoundFile);
    if (AlarmMark->Hint() != hint) AlarmMark->SetHint(hint);
    if (AlarmMark->Visible() != !alarms.empty()) AlarmMark->SetVisible(!alarms.empty());
    ShowTitleNote();
}

void TForm1::EndAlarms()
{
    if (Active && RecordingEvents) Active->Announce(AlarmEventKind::RecordingStopped, steady_clock::now(), system_clock::now());
    EndActive();
}

void TForm1::DropAlarms()
{
    EndAlarms();
    Companion = {};
    Dialog = nullptr;
}
