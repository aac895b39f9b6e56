// Looking at recordings again from the main window: the right-button menu starts kestrov-view on a
// recording chosen in a file dialog, or on the running recording, following it as it grows.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/own_settings.h"
#include "app/wmain.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/start_program.h"
#include "tools/view/command_line.h"

namespace {

// Installed beside the launcher, which puts its folder first on the PATH; scripts/run.sh puts the
// build's tools folder there.
constexpr const char* ViewerProgram = "kestrov-view";

void StartViewer(const std::string& recording, bool follow)
{
    const std::string path = std::filesystem::absolute(recording).lexically_normal().string();
    if (const std::string why = StartProgramOnItsOwn(ViewerProgram, ViewerArguments(path, follow)); !why.empty()) {
        throw Exception("Cannot show the recording " + path + ": " + why +
                        ". Install kestrov-view beside Kestrov (it comes with Kestrov's package).");
    }
}

}  // namespace

void TForm1::MakeViewerFeatures()
{
    ContextMenu->AddSeparator();
    OpenRecordingItem = ContextMenu->Add("Open recording\u2026", "Ctrl+O");
    TimeGraphItem = ContextMenu->Add("Time graph of this recording");
    OpenRecordingItem->OnClick = [this](TObject* sender) { OpenRecordingItemClick(sender); };
    TimeGraphItem->OnClick = [this](TObject* sender) { TimeGraphItemClick(sender); };
    TimeGraphItem->SetEnabled(false);
    // The menu brings its items up to date as it opens: this one is there while a recording runs.
    ContextMenu->OnPopup = [this, before = ContextMenu->OnPopup](TObject* sender) {
        if (before) before(sender);
        TimeGraphItem->SetEnabled(Recording());
    };
}

void TForm1::OpenRecordingItemClick(TObject*)
{
    const std::string folder = RecordingsFolder();
    TOpenDialog dialog(nullptr);
    dialog.Title = "Open recording";
    std::error_code error;
    dialog.InitialDir = std::filesystem::is_directory(folder, error) ? folder : std::string();
    dialog.Filter = "Recordings (*.csv *.jsonl);;All files (*)";
    if (!dialog.Execute()) return;
    StartViewer(dialog.FileName, false);
}

void TForm1::TimeGraphItemClick(TObject*)
{
    if (!Recording()) return;
    StartViewer(RecordingName(), true);
}
