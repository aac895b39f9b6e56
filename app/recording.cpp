// Our own features on the main window: recording, statistics, the recordings folder and the
// graph's picture, reached from the right-button menu and its shortcuts.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "dialogs/statistics_window.h"
#include "display/refresh.h"
#include "graph/graph.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/open_folder.h"
#include "platform/posix/output_file.h"
#include "reading/reading_state.h"
#include "record/recorder.h"
#include "record/row_format.h"
#include "record/statistics.h"

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

ReadingStatistics& Statistics = ProgramStatistics();
// The running recording, owned by the user-interface thread and subscribed to the program's
// pipeline through its road (ActiveRoad) while it runs. A stop rule closes the road's gate to the
// recorder on the reading side; the recording's alarms go on seeing the readings.
std::unique_ptr<ReadingRecorder> ActiveRecorder;
std::atomic<bool> GateClosed{false};

// The recording's road: each reading to the recorder (until a stop rule closes the gate), then
// to the recording's alarms, in one call, so the alarms' totals are the rows' to the last digit
// and the reading that fires a stop is the last row. Rules saved while it runs take the alarms'
// place between two readings.
class RecordingRoad : public ReadingSubscriber {
public:
    RecordingRoad(ReadingRecorder& recorder, ReadingSubscriber* alarms) : recorder_(recorder), alarms_(alarms) {}
    void TakeReading(const TimedReading& reading) override
    {
        if (!GateClosed.load(std::memory_order_acquire)) recorder_.TakeReading(reading);
        std::lock_guard guard(alarmsLock_);
        if (alarms_) alarms_->TakeReading(reading);
    }
    void LineChanged(LineChange change, steady_clock::time_point when, system_clock::time_point wall) override
    {
        recorder_.LineChanged(change, when, wall);
        std::lock_guard guard(alarmsLock_);
        if (alarms_) alarms_->LineChanged(change, when, wall);
    }
    void SwapAlarms(ReadingSubscriber* alarms, const std::function<void()>& meanwhile)
    {
        std::lock_guard guard(alarmsLock_);
        meanwhile();
        alarms_ = alarms;
    }

private:
    ReadingRecorder& recorder_;
    std::mutex alarmsLock_;  // taken on the reading side for one reading, here for a swap
    ReadingSubscriber* alarms_;
};
std::unique_ptr<RecordingRoad> ActiveRoad;
StatisticsWindow* StatsWindow = nullptr;
// The alarms, told of each start and stop; they set it as they are made.
RecordingCompanion Companion;

std::vector<std::string> CompanionEvents() { return Companion.recentEvents ? Companion.recentEvents() : std::vector<std::string>(); }

void CompanionStopped()
{
    if (Companion.stopped) Companion.stopped();
}

// Ends the recording: stopped first, which lets go a reading side waiting on its full queue, then
// unsubscribed, so nothing is handed to a recorder that is gone. Returns the failure the
// recording ended with, if any.
std::optional<std::string> EndRecording()
{
    if (!ActiveRecorder) return std::nullopt;
    ActiveRecorder->Stop();
    ProgramPipeline().Unsubscribe(*ActiveRoad);
    auto failure = ActiveRecorder->TakeFailure();
    ActiveRoad.reset();
    ActiveRecorder.reset();
    return failure;
}

}  // namespace

void AccompanyRecording(RecordingCompanion companion) { Companion = std::move(companion); }

void CloseRecordingAtNextReading() { GateClosed.store(true, std::memory_order_release); }

void SwapRecordingAlarms(ReadingSubscriber* alarms, const std::function<void()>& meanwhile)
{
    if (ActiveRoad) {
        ActiveRoad->SwapAlarms(alarms, meanwhile);
    } else {
        meanwhile();
    }
}

void TForm1::MakeRecordingFeatures()
{
    // On the free spot of the dark panel, between the ALM and MQTT marks.
    RecordMark = MakePanelMark(this, 136, "\u25CF REC", clRed);

    RecordItem = ContextMenu->Add("Start recording", "Ctrl+R");
    ContextMenu->AddSeparator();
    StatisticsItem = ContextMenu->Add("Statistics\u2026", "Ctrl+T");
    ResetStatisticsItem = ContextMenu->Add("Reset statistics");
    ContextMenu->AddSeparator();
    OpenFolderItem = ContextMenu->Add("Open recordings folder");
    SaveGraphItem = ContextMenu->Add("Save graph as picture\u2026", "Ctrl+S");
    StatisticsItem->SetChecked(false);
    RecordItem->OnClick = [this](TObject* sender) { RecordItemClick(sender); };
    StatisticsItem->OnClick = [this](TObject* sender) { StatisticsItemClick(sender); };
    ResetStatisticsItem->OnClick = [this](TObject* sender) { ResetStatisticsItemClick(sender); };
    OpenFolderItem->OnClick = [this](TObject* sender) { OpenFolderItemClick(sender); };
    SaveGraphItem->OnClick = [this](TObject* sender) { SaveGraphItemClick(sender); };
    ContextMenu->OnPopup = [this](TObject*) { ShowRecordingState(); };
    AddTickWork([this] { RecordingTick(); });

    Statistics.Clear();
    ProgramPipeline().Subscribe(Statistics);
    ProgramPipeline().Attach();
    ShowRecordingState();
}

bool TForm1::Recording() const { return ActiveRecorder && ActiveRecorder->Running(); }

std::string TForm1::RecordingName() const { return ActiveRecorder ? ActiveRecorder->Name() : std::string(); }

void TForm1::StartRecording()
{
    if (Recording()) return;
    EndRecording();
    OutputFile file;
    std::string error;
    const std::string name = CreateRecordingFile(RecordingsFolder(), system_clock::now(), RecordFormat::Csv, file, error);
    if (name.empty()) throw Exception(error);
    const auto start = steady_clock::now();
    const auto startWall = system_clock::now();
    ActiveRecorder = std::make_unique<ReadingRecorder>(std::move(file), name, RecordFormat::Csv, start);
    GateClosed.store(false, std::memory_order_release);
    ReadingSubscriber* const alarms = Companion.started ? Companion.started(name, start, startWall) : nullptr;
    ActiveRoad = std::make_unique<RecordingRoad>(*ActiveRecorder, alarms);
    ProgramPipeline().Subscribe(*ActiveRoad);
    ShowRecordingState();
    TellLiveFeed("recording_started", name);
}

void TForm1::StopRecording()
{
    const std::string name = RecordingName();
    const auto failure = EndRecording();
    CompanionStopped();
    if (!name.empty()) TellLiveFeed("recording_stopped", name);
    ShowRecordingState();
    if (failure) throw Exception(*failure);
}

void TForm1::ShowRecordingState()
{
    const bool recording = Recording();
    RecordItem->SetCaption(recording ? "Stop recording" : "Start recording");
    RecordMark->SetHint(recording ? ActiveRecorder->Name() : std::string());
    RecordMark->SetVisible(recording);
    ShowTitleNote();
    StatisticsItem->SetChecked(StatsWindow && StatsWindow->Visible());
    ResetStatisticsItem->SetEnabled(ConnectedFlag || Statistics.Snapshot(steady_clock::now()).readings > 0);
}

void TForm1::RecordingTick()
{
    if (ActiveRecorder && !ActiveRecorder->Running()) {
        // Stopped by a failure: one box, then the window shows that nothing is recorded.
        const auto failure = EndRecording();
        CompanionStopped();
        ShowRecordingState();
        if (failure) Application->ShowException(Exception(*failure));
    }
    if (StatsWindow && StatsWindow->Visible()) {
        StatsWindow->ShowFigures(Statistics.Snapshot(steady_clock::now()));
        StatsWindow->ShowEvents(CompanionEvents());
    }
    if (StatisticsItem->Checked() != (StatsWindow && StatsWindow->Visible()) ||
        ResetStatisticsItem->Enabled() != (ConnectedFlag || Statistics.Snapshot(steady_clock::now()).readings > 0)) {
        ShowRecordingState();
    }
}

void TForm1::ShowTitleNote()
{
    // The desktop names the main window by the application's title, not by its caption.
    SetTitleNote((Companion.titleNote ? Companion.titleNote() : std::string()) + (Recording() ? " \u2014 recording" : ""));
}

void TForm1::ResetStatistics()
{
    Statistics.Reset(steady_clock::now());
    if (StatsWindow && StatsWindow->Visible()) StatsWindow->ShowFigures(Statistics.Snapshot(steady_clock::now()));
}

std::optional<std::string> TForm1::EndRecordingFeatures()
{
    if (StatsWindow && StatsWindow->Visible()) StatsWindow->StorePosition();
    return EndRecording();
}

void TForm1::DropRecordingFeatures()
{
    EndRecording();
    Companion = {};
    ProgramPipeline().Detach();
    ProgramPipeline().Unsubscribe(Statistics);
    StatsWindow = nullptr;
}

void TForm1::RecordItemClick(TObject*)
{
    if (Recording()) {
        StopRecording();
    } else {
        StartRecording();
    }
}

void TForm1::StatisticsItemClick(TObject*)
{
    if (!StatsWindow) {
        StatsWindow = new StatisticsWindow(Application);
        StatsWindow->OnReset = [this](TObject* sender) { ResetStatisticsItemClick(sender); };
    }
    if (StatsWindow->Visible()) {
        StatsWindow->Close();
    } else {
        StatsWindow->ShowFigures(Statistics.Snapshot(steady_clock::now()));
        StatsWindow->ShowEvents(CompanionEvents());
        StatsWindow->Show();
        StatsWindow->BringToFront();
    }
    ShowRecordingState();
}

void TForm1::ResetStatisticsItemClick(TObject*) { ResetStatistics(); }

void TForm1::OpenFolderItemClick(TObject*)
{
    const std::string folder = RecordingsFolder();
    if (const int error = MakeFolders(folder); error != 0) {
        throw Exception("Cannot open the recordings folder " + folder + ": " + ErrorText(error) +
                        ". Choose another folder in Kestrov.ini ([Recording] Folder=...).");
    }
    const std::string path = std::filesystem::absolute(folder).lexically_normal().string();
    // Without a file manager the user still learns where the files are, in words that can be copied.
    OpenFolder(path, [path](const std::string& why) {
        Application->ShowSelectableMessage("Cannot show the recordings folder: " + why +
                                           ". Your recordings are in:\n" + path);
    });
}

void TForm1::SaveGraphItemClick(TObject*)
{
    const std::string folder = RecordingsFolder();
    MakeFolders(folder);  // the dialog opens there when it can; it may be chosen anew otherwise
    TSaveDialog dialog(nullptr);
    dialog.Title = "Save graph as picture";
    dialog.InitialDir = folder;
    dialog.FileName = "kestrov-graph-" + FileStamp(system_clock::now()) + ".png";
    dialog.Filter = "PNG picture (*.png)";
    dialog.DefaultExt = "png";
    if (!dialog.Execute()) return;
    SaveFormPicture(GraphFrm, dialog.FileName);
}
