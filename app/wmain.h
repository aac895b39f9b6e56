#pragma once
// The main window: the skin, the buttons, the hidden settings table and the display timer.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/glyph_set.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/image.h"
#include "platform/vcl/label.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/rich_edit.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/string_grid.h"
#include "platform/vcl/timer.h"

class LiveFeedDialog;
class AlarmsDialog;
class ReadingSubscriber;
class CapacityTest;
class CapacityTestDialog;
struct RunResult;
struct AlarmChoices;
struct LiveFeedChoices;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    TSpeedButton* ExitBtn;
    TSpeedButton* ConnectBtn;
    TSpeedButton* DisconnectBtn;
    TSpeedButton* ConfigBtn;
    TSpeedButton* BackLightBtn;
    TStringGrid* StringGrid1;
    TRichEdit* RichEdit1;
    TTimer* Timer1;
    TLabel* Label1;
    TLabel* Label2;
    TSpeedButton* SpeedButton1;
    TImage* AboutBtn;
    TImage* Skin;

    // The glyph set, created by LoadGlyphSet and owned here for the whole run.
    std::array<std::unique_ptr<TBitmap>, GlyphCount> Glyphs;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // A signal that would end the program (SIGTERM, a stray SIGUSR2) ends it as Exit does; it is
    // named on standard error, and so is what fails meanwhile, as nobody may be there to close a box.
    void EndOnSignal(const std::string& signalName);
    void ExitBtnClick(TObject* Sender);
    void ConfigBtnClick(TObject* Sender);
    void AboutBtnClick(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void SkinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void SkinMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void SkinMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

    // Defined with the features they serve.
    void ConnectBtnClick(TObject* Sender);     // app/connection.cpp
    void DisconnectBtnClick(TObject* Sender);  // app/connection.cpp
    void Timer1Timer(TObject* Sender);         // display/refresh.cpp
    void BackLightBtnClick(TObject* Sender);   // display/refresh.cpp

    // Our own features beside the design (app/recording.cpp): the right-button menu, recording
    // and statistics.
    TPopupMenu* ContextMenu;
    TMenuItem* RecordItem;
    TMenuItem* StatisticsItem;
    TMenuItem* ResetStatisticsItem;
    TMenuItem* OpenFolderItem;
    TMenuItem* SaveGraphItem;
    TLabel* RecordMark;  // the red REC on the skin while recording; its hint is the file's name
    // Starts a recording into a new file of the recordings folder (Kestrov.ini, [Recording]
    // Folder, default "recordings"). Throws Exception naming the file and the cause.
    void StartRecording();
    // Writes the rest and closes the file; throws Exception when the recording had failed.
    void StopRecording();
    bool Recording() const;
    std::string RecordingName() const;  // "" while not recording
    void RecordItemClick(TObject* Sender);
    void StatisticsItemClick(TObject* Sender);
    void ResetStatisticsItemClick(TObject* Sender);
    void OpenFolderItemClick(TObject* Sender);
    void SaveGraphItemClick(TObject* Sender);
    // The statistics count from now (each connect, and the Reset button).
    void ResetStatistics();
    // Every refresh tick: reports a failed recording once, updates the statistics window.
    void RecordingTick();

    // Staying connected (app/staying_connected.cpp): a lost line is opened again once a second
    // ("Reconnect automatically", on by default), a connect can be made at start.
    TMenuItem* ReconnectItem;
    TMenuItem* ConnectAtStartItem;
    TTimer* ReconnectTimer;  // runs while a connection is up or waited for
    // Connects to the Config panel's port as the Connect button does. With waitWhenAbsent and
    // reconnecting on, a port that is not there is waited for (the window shows itself connected,
    // no box); any other failure throws Exception with the designed words.
    void ConnectToChosenPort(bool waitWhenAbsent);  // app/connection.cpp
    void ReconnectTick();
    bool WaitingForPort() const;
    bool WaitingLampLit() const;  // the Error lamp's blink while waiting: lit half of each second
    int ReconnectAttempts() const;

    // The live feed (app/live_feed.cpp): "Live feed..." in the right-button menu, the feed as one
    // more subscriber of the pipeline while [LiveFeed] On is set, its mark beside REC.
    TMenuItem* LiveFeedItem;
    TLabel* FeedMark;  // while the feed runs: green publishing, amber retrying; the hint says why
    // Opens the dialog with the kept choices (and says when no keyring answers).
    LiveFeedDialog* ShowLiveFeedDialog();
    // Keeps the dialog's choices (Kestrov.ini, the password in the keyring) and starts the feed
    // anew; returns a note for the dialog (no keyring), or "".
    std::string SaveLiveFeed(const LiveFeedChoices& choices, const std::string& password);
    bool LiveFeedRunning() const;
    // Every refresh tick: the mark follows the feed's state.
    void ShowLiveFeedState();

    // The alarms (app/alarms.cpp): "Alarms..." in the right-button menu, the enabled rules of
    // [Alarms] as one more subscriber of the pipeline, the red ALM mark beside REC while one is on
    // (the hint names the rules and values), their events beside the recording.
    TMenuItem* AlarmsItem;
    TLabel* AlarmMark;
    AlarmsDialog* ShowAlarmsDialog();
    // Keeps the dialog's rules (Kestrov.ini) and runs them; returns a note for the dialog, or "".
    std::string SaveAlarms(const AlarmChoices& choices);
    bool AlarmOn() const;
    // The last few alarm events, oldest first: "14:03:07  alarm_on  voltage<10.5: stop at 10.42 V".
    std::vector<std::string> RecentAlarmEvents() const;
    // Every refresh tick: nodata, the mark, the sound, a stop, the events for the feed.
    void AlarmsTick();
    // "Capacity test..." (app/capacity_testing.cpp): a recording that a stop rule at the cut-off
    // ends; its result is shown and appended to recordings/capacity-tests.csv.
    TMenuItem* CapacityTestItem;
    CapacityTestDialog* ShowCapacityTestDialog();
    // Starts the test's recording with `rule` ("voltage<10.5 for 5s: stop"); returns a note for
    // the dialog (a recording runs, the file cannot be made), or "".
    std::string StartCapacityTest(const std::string& rule);
    bool CapacityTestRunning() const;

    // Looking at recordings again (app/viewer.cpp): kestrov-view on a file chosen, or following
    // the running recording.
    TMenuItem* OpenRecordingItem;
    TMenuItem* TimeGraphItem;
    void OpenRecordingItemClick(TObject* Sender);
    void TimeGraphItemClick(TObject* Sender);

private:
    // Makes our own features beside the design, in the order of their items in the right-button menu.
    void MakeOwnFeatures();
    void MakeRecordingFeatures();
    // At exit: keeps the statistics window's place and ends the recording (its last rows are
    // written); returns the failure it ended with, if any.
    std::optional<std::string> EndRecordingFeatures();
    // When the window goes: the recording ends and the statistics leave the pipeline.
    void DropRecordingFeatures();
    void MakeLiveFeedFeatures();
    void StartLiveFeed();
    // Unsubscribes the feed; it says offline and ends on a thread of its own.
    void StopLiveFeed();
    // Stops the feed and waits for every feed still ending (exit).
    void EndLiveFeed();
    void DropLiveFeed();
    void TellLiveFeed(const char* event, const std::string& message);
    void MakeAlarmFeatures();
    // Runs the enabled rules anew; with `recording`, they write its events file (elapsed from
    // `start`), a stop rule ends it, and they are left for the recording's road to subscribe.
    void StartAlarms(const std::string& recording = {}, std::chrono::steady_clock::time_point start = {},
                     std::chrono::system_clock::time_point startWall = {});
    // The rules saved during a recording apply at once: they take the readings from the next one
    // on, and the recording's events file (made now if it had none) gets a rules_changed row.
    void ChangeRecordingRules();
    // The recording's rules, for the recording's road to hand the readings to (null: none).
    ReadingSubscriber* AlarmsRecordingStarted(const std::string& recording, std::chrono::steady_clock::time_point start,
                                              std::chrono::system_clock::time_point startWall);
    // Writes recording_stopped and closes the events file.
    void AlarmsRecordingStopped();
    // A connect is about to open the line: the rules start anew (the silence counts from now),
    // before the line's first reading can reach them.
    void AlarmsLineOpening();
    void ShowAlarmState();
    std::string AlarmTitleNote() const;
    // The title's note: the alarm that is on, then whether recording.
    void ShowTitleNote();
    void EndAlarms();
    void DropAlarms();
    void MakeCapacityTestFeatures();
    std::unique_ptr<CapacityTest> capacityTest_;
    void MakeViewerFeatures();
    void MakeConnectionFeatures();
    // The connect commands tell the staying-connected feature what happened.
    void ConnectionOpened(const std::string& port, int baud, bool opened);
    bool WaitForAbsentPort() const;
    void ConnectionClosed();
    void ShowRecordingState();
    // At exit: ends the recording (its last rows are written) and keeps the statistics window's place.
    void EndOwnFeatures();
    // When the window goes without closing (tests): no recording or reading observer outlives it.
    void DropOwnFeatures();
    // Stores the four window positions and saves the settings file (exit and close).
    void StorePositionsAndSave();
};

extern TForm1* Form1;

// What the recording tells the feature that goes with it, the alarms, which set it as they are made
// (UI thread): at a start, the subscriber the recording's road hands the readings to (null: none);
// at a stop or a failure; the title's note (the alarm that is on); the last events for the
// statistics window. A part left empty is not asked.
struct RecordingCompanion {
    std::function<ReadingSubscriber*(const std::string& recording, std::chrono::steady_clock::time_point start,
                                     std::chrono::system_clock::time_point startWall)>
        started;
    std::function<void()> stopped;
    std::function<std::string()> titleNote;
    std::function<std::vector<std::string>()> recentEvents;
};
void AccompanyRecording(RecordingCompanion companion);

// What the alarms ask of the capacity test, which sets it as it is made (UI thread): the running
// test's stop rule ("" while none runs), and, as its recording ends, its result. A part left
// empty is not asked.
struct AlarmsCompanion {
    std::function<std::string()> testRule;
    std::function<void(const RunResult& result)> testEnded;
};
void AccompanyAlarms(AlarmsCompanion companion);

// Lets no further reading into the running recording (a stop rule fired). Any thread; never waits.
void CloseRecordingAtNextReading();
// Hands the running recording's readings to `alarms` from the next one on (null: to none); runs
// `meanwhile` while no reading reaches either. UI thread.
void SwapRecordingAlarms(ReadingSubscriber* alarms, const std::function<void()>& meanwhile);

// The drag state of the main window's skin.
extern bool Dragging;
extern TPoint DragGrab;
