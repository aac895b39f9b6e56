#pragma once
// kestrov-view's window: the recordings on a RecordingPlot, read by a thread of their own with a
// progress bar, the cursors' readouts under the charts, exports, and following a growing file.
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/view/plot.h"
#include "tools/view/recording.h"

class ViewerWindow : public QMainWindow {
public:
    // Starts reading `paths`; with `follow`, rows appended later are read and shown too.
    ViewerWindow(std::vector<std::string> paths, bool follow, std::optional<std::pair<double, double>> range = {});
    ~ViewerWindow() override;

    RecordingPlot* Plot() const { return plot_; }
    // True once the files are read (or failed); Errors() tells which failed.
    bool Loaded() const { return loaded_; }
    const std::vector<std::string>& Errors() const { return errors_; }
    std::size_t Rows(std::size_t recording) const { return recordings_[recording]->Rows(); }
    // The view follows the newest rows (false once the user zoomed, dragged or paused).
    bool Live() const { return live_ && !paused_; }
    QString ReadoutText() const { return readout_->text(); }
    QString StatusText() const { return status_->text(); }
    // Reads what was appended to followed files now (a timer does it every 200 ms).
    void ReadAppended();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct View {
        QCPRange time;
        std::array<QCPRange, kQuantities> values;
        std::array<bool, kQuantities> autoscale;
    };
    void OpenFiles(std::vector<std::string> paths);
    void PollLoading();
    void FinishLoading();
    void BuildMenus();
    void UserChangesView();
    void Back();
    void ResetView();
    void GoLive();
    void SetCursorAtMouse(int cursor);
    void UpdateReadout();
    void UpdateStatus();
    void ExportPng();
    void ExportCsv();
    View CurrentView() const;

    RecordingPlot* plot_;
    QLabel* readout_;
    QLabel* status_;
    QProgressBar* progress_;
    QTimer pollTimer_;
    QTimer followTimer_;

    // The reading thread and what it shares with the window's thread.
    std::thread loader_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> loaderDone_{false};
    std::atomic<std::uint64_t> bytesRead_{0}, bytesTotal_{1};
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<Recording>> loading_;
    std::vector<std::unique_ptr<RecordingReader>> readers_;
    std::vector<std::string> errors_;
    std::vector<std::string> notes_;

    std::vector<std::unique_ptr<Recording>> recordings_;
    std::vector<std::unique_ptr<RecordingReader>> followed_;  // for each recording when following
    bool follow_;
    std::optional<std::pair<double, double>> startRange_;
    bool loaded_ = false;
    bool live_ = true;
    bool paused_ = false;
    bool wholeView_ = true;
    std::vector<View> history_;
    qint64 lastHistoryMs_ = 0;
    int nextCursor_ = 0;
};
