/*
 * Shows recordings as charts and keeps the charts, the cursor readout and the status line in step
 * with files that may still be growing. OpenFiles starts a thread that parses the files, a timer
 * polls it, and FinishLoading joins it before moving the results into recordings_, which the plot
 * reads through plain pointers. When following, a second timer lets the kept readers append rows
 * to those same objects. Moves by the user clear live_ and wholeView_ and store views for Back;
 * ResetView and GoLive set live_ again. Widgets are touched on the window's own thread only.
 */
#include "tools/view/window.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "tools/view/range.h"

ViewerWindow::ViewerWindow(std::vector<std::string> paths, bool follow, std::optional<std::pair<double, double>> range)
    : follow_(follow), startRange_(range)
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    plot_ = new RecordingPlot(central);
    plot_->setMinimumSize(400, 300);
    readout_ = new QLabel(central);
    readout_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setText("Cursors: press 1 or 2 (or double-click) to place one at the mouse.");
    layout->addWidget(plot_, 1);
    layout->addWidget(readout_);
    setCentralWidget(central);
    status_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(240);
    progress_->hide();
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(progress_);
    // Needs plot_ to exist: each chart's menu item takes its first check mark from plot_->Shown.
    BuildMenus();
    plot_->onUserView = [this] { UserChangesView(); };
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* event) {
        QCPAxis* axis = nullptr;
        // The first chart that has a time axis serves to turn the mouse's x into a time; with
        // none, the double-click does nothing.
        for (int q = 0; q < kQuantities && !axis; ++q) axis = plot_->TimeAxisOf(static_cast<Quantity>(q));
        if (axis) {
            plot_->SetCursor(nextCursor_, axis->pixelToCoord(event->pos().x()));
            // Double-clicks place the two cursors in turn: 0, 1, 0 and so on.
            nextCursor_ = 1 - nextCursor_;
            UpdateReadout();
            plot_->replot();
        }
    });
    connect(&pollTimer_, &QTimer::timeout, this, [this] { PollLoading(); });
    connect(&followTimer_, &QTimer::timeout, this, [this] { ReadAppended(); });
    setWindowTitle("kestrov-view");
    resize(1100, 760);
    // Comes last because it writes to the progress bar and status label made above and starts the
    // loader thread, which works on the members.
    OpenFiles(std::move(paths));
}

// The loader thread uses readers_ and loading_, so it must end before they are destroyed, and
// destroying a std::thread still joinable would end the program. Setting cancel_ first keeps the
// join short. The plot is a child widget and outlives the members, so its pointers into
// recordings_ are taken away here.
ViewerWindow::~ViewerWindow()
{
    cancel_ = true;
    if (loader_.joinable()) loader_.join();
    plot_->SetRecordings({});
}

void ViewerWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open recording...", QKeySequence::Open, this, [this] {
        const QStringList names = QFileDialog::getOpenFileNames(this, "Open recording", QString(),
                                                                "Recordings (*.csv *.jsonl);;All files (*)");
        std::vector<std::string> paths;
        for (const QString& name : names) paths.push_back(name.toStdString());
        // A dialog that was cancelled gives no names and leaves what is shown as it is.
        if (!paths.empty()) OpenFiles(std::move(paths));
    });
    file->addAction("Export view as &PNG...", QKeySequence("Ctrl+S"), this, [this] { ExportPng(); });
    file->addAction("Export rows in view as &CSV...", QKeySequence("Ctrl+E"), this, [this] { ExportCsv(); });
    file->addSeparator();
    file->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction("&Reset view", QKeySequence(Qt::Key_Home), this, [this] { ResetView(); });
    view->addAction("&Back", QKeySequence(Qt::Key_Backspace), this, [this] { Back(); });
    view->addAction("&Autoscale every axis", QKeySequence(Qt::Key_A), this, [this] {
        for (int q = 0; q < kQuantities; ++q) plot_->SetAutoscale(static_cast<Quantity>(q), true);
        plot_->replot();
    });
    // The outer lambda may capture by reference as it runs only inside BuildMenus; the inner one
    // is called long after that, so it holds its own copy of the quantity. setChecked does not
    // emit triggered, so setting the first check mark does not call ShowQuantity.
    auto toggle = [&](const char* name, QKeySequence key, Quantity quantity) {
        QAction* action = view->addAction(name, key, this, [this, quantity](bool on) {
            plot_->ShowQuantity(quantity, on);
            plot_->replot();
        });
        action->setCheckable(true);
        action->setChecked(plot_->Shown(quantity));
    };
    toggle("&Voltage", QKeySequence(Qt::Key_V), kVoltage);
    toggle("C&urrent", QKeySequence(Qt::Key_I), kCurrent);
    toggle("&Power", QKeySequence(Qt::Key_W), kPower);
    toggle("C&harge", QKeySequence(Qt::Key_Q), kCharge);
    toggle("&Energy", QKeySequence(Qt::Key_E), kEnergy);
    QAction* clock = view->addAction("&Clock time", QKeySequence(Qt::Key_T), this, [this](bool on) {
        plot_->SetTimeAxis(on ? TimeAxis::Clock : TimeAxis::Elapsed);
    });
    clock->setCheckable(true);
    view->addSeparator();
    view->addAction("Cursor &1 at the mouse", QKeySequence(Qt::Key_1), this, [this] { SetCursorAtMouse(0); });
    view->addAction("Cursor &2 at the mouse", QKeySequence(Qt::Key_2), this, [this] { SetCursorAtMouse(1); });
    view->addAction("Clear the cursors", QKeySequence(Qt::Key_C), this, [this] {
        plot_->SetCursor(0, std::nullopt);
        plot_->SetCursor(1, std::nullopt);
        UpdateReadout();
        plot_->replot();
    });
    view->addSeparator();
    // Pausing stops neither the timer nor the reading: ReadAppended goes on adding rows. Going on
    // again jumps to the newest rows through GoLive.
    view->addAction("Pa&use / go on", QKeySequence(Qt::Key_P), this, [this] {
        paused_ = !paused_;
        if (!paused_) GoLive();
        UpdateStatus();
    });
    view->addAction("Follow the newest rows", QKeySequence(Qt::Key_End), this, [this] { GoLive(); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&Mouse and keys", this, [this] {
        QMessageBox::information(
            this, "kestrov-view",
            "Wheel: zoom the time; on a value axis: zoom that axis.\n"
            "Drag: move the time; on a value axis: move that axis.\n"
            "Shift+drag: zoom to the box (time and values); Ctrl+drag: zoom the time to the box.\n"
            "Home: whole recording; Backspace: back; A: autoscale every axis.\n"
            "1, 2 or double-click: cursor at the mouse; C: clear the cursors.\n"
            "V, I, W, Q, E: voltage, current, power, charge, energy charts; T: clock time.\n"
            "P: pause a followed recording; End: follow the newest rows again.");
    });
}

void ViewerWindow::OpenFiles(std::vector<std::string> paths)
{
    // loader_ stays joinable until FinishLoading has joined it, so a load that is done but not yet
    // taken over also counts as running. Without this check the vectors would be cleared under the
    // thread, and assigning to a joinable std::thread ends the program.
    if (loader_.joinable()) return;  // one reading at a time
    paths_ = std::move(paths);
    loading_.clear();
    readers_.clear();
    errors_.clear();
    notes_.clear();
    loaded_ = false;
    cancel_ = false;
    loaderDone_ = false;
    bytesRead_ = 0;
    // One, not zero: PollLoading divides by it, perhaps before the first progress call.
    bytesTotal_ = 1;
    // Entry i of loading_ and entry i of readers_ belong together. Both vectors are complete
    // before the thread starts and are left alone until it is joined.
    for (const std::string& path : paths_) {
        loading_.push_back(std::make_unique<Recording>());
        readers_.push_back(std::make_unique<RecordingReader>(path));
    }
    progress_->setValue(0);
    progress_->show();
    status_->setText("Reading...");
    // The files are parsed by a thread of their own: the window stays responsive and shows how
    // far it got. The results are taken over in PollLoading once it is done.
    loader_ = std::thread([this] {
        // The count reached by the earlier files. The total covers only the files begun so far, so
        // the bar can fall back: after a first file of 100 bytes it stands at 1000, and 60 bytes
        // into a second of 300 it shows 160 of 400, which is 400.
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < readers_.size() && !cancel_; ++i) {
            RecordingReader& reader = *readers_[i];
            bool ok = reader.ReadMore(*loading_[i], [&](std::uint64_t done, std::uint64_t total) {
                bytesRead_ = before + done;
                bytesTotal_ = std::max<std::uint64_t>(before + total, 1);
            }, &cancel_);
            // A followed file is not finished: it may have no rows yet, which Finish makes an
            // error, and its part line is still waiting for its rest.
            if (ok && !follow_) ok = reader.Finish(*loading_[i]);
            // An empty entry tells FinishLoading that this file failed; the reader stays, since it
            // holds the error text.
            if (!ok) loading_[i].reset();
            before = bytesRead_;
        }
        // Set after the last use of loading_ and readers_, so the join in FinishLoading has next
        // to nothing to wait for.
        loaderDone_ = true;
    });
    pollTimer_.start(50);
}

void ViewerWindow::PollLoading()
{
    // The bar runs from 0 to 1000: 25 bytes of 100 give 250.
    progress_->setValue(static_cast<int>(1000.0 * static_cast<double>(bytesRead_) / static_cast<double>(bytesTotal_)));
    if (loaderDone_) FinishLoading();
}

// Takes the results over on the window's thread. The timer stops first so that this runs once a
// load, and the join both makes the thread's results visible here and lets OpenFiles start
// another. Recordings are added to those already open, not put in their place.
void ViewerWindow::FinishLoading()
{
    pollTimer_.stop();
    loader_.join();
    progress_->hide();
    for (std::size_t i = 0; i < loading_.size(); ++i) {
        if (!loading_[i]) {
            errors_.push_back(readers_[i]->Error());
            continue;
        }
        for (const std::string& note : loading_[i]->notes) notes_.push_back(note);
        recordings_.push_back(std::move(loading_[i]));
        // recordings_ and followed_ grow together, with a null reader for a recording that is not
        // followed, because ReadAppended pairs them by index. The reader is moved, not made anew,
        // so it goes on where the first read stopped.
        followed_.push_back(follow_ ? std::move(readers_[i]) : nullptr);
    }
    loading_.clear();
    readers_.clear();
    std::vector<const Recording*> shown;
    for (const auto& r : recordings_) shown.push_back(r.get());
    plot_->SetRecordings(shown);
    // A range given at the start is held like one the user chose: it is neither the whole
    // recording nor tied to the newest rows.
    if (startRange_) {
        plot_->SetTimeRange(startRange_->first, startRange_->second);
        wholeView_ = false;
        live_ = false;
    }
    QStringList names;
    for (const auto& r : recordings_) names << QString::fromStdString(r->path);
    if (!names.isEmpty()) setWindowTitle(names.join(", ") + " - kestrov-view");
    loaded_ = true;
    plot_->replot();
    UpdateStatus();
    if (follow_) followTimer_.start(200);
    if (!errors_.empty()) {
        // One box for all the files that could not be read, not one box each.
        QString text;
        for (const std::string& e : errors_) text += QString::fromStdString(e) + "\n";
        // show() does not wait for an answer, so the box has to delete itself when closed.
        auto* box = new QMessageBox(QMessageBox::Warning, "kestrov-view", text.trimmed(), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
}

// Runs at each tick of followTimer_. A reader that fails or whose file is gone is dropped, but its
// recording stays in place, so the indices still match and its rows stay on the charts.
void ViewerWindow::ReadAppended()
{
    bool grew = false;
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        if (!followed_[i]) continue;
        const std::size_t before = recordings_[i]->Rows();
        // Asked before reading: the rows written to a deleted file before it went are still read.
        const std::string gone = followed_[i]->Gone();
        if (!followed_[i]->ReadMore(*recordings_[i])) {
            notes_.push_back(followed_[i]->Error() + " (no longer followed)");
            followed_[i].reset();
            UpdateStatus();
            continue;
        }
        grew = grew || recordings_[i]->Rows() != before;
        if (!gone.empty()) {
            notes_.push_back(recordings_[i]->path + " " + gone + ": showing what was read (no longer followed)");
            followed_[i].reset();
            UpdateStatus();
        }
    }
    // Nothing new to draw; a dropped reader has already updated the status above.
    if (!grew) return;
    if (Live()) {
        const QCPRange full = plot_->FullTimeRange();
        if (wholeView_) {
            plot_->SetTimeRange(full.lower, full.upper);
        } else {
            // Keeps the zoom and moves the right edge to the newest row: a view of 20 to 80 s with
            // rows up to 100 s becomes 40 to 100 s.
            const double span = plot_->TimeRange().size();
            plot_->SetTimeRange(full.upper - span, full.upper);
        }
    }
    plot_->replot();
    UpdateStatus();
}

ViewerWindow::View ViewerWindow::CurrentView() const
{
    View view{plot_->TimeRange(), {}, {}};
    for (int q = 0; q < kQuantities; ++q) {
        // A quantity without a value axis keeps the default range here; Back checks for the axis
        // again before setting one.
        if (QCPAxis* axis = plot_->ValueAxis(static_cast<Quantity>(q))) view.values[q] = axis->range();
        view.autoscale[q] = plot_->Autoscale(static_cast<Quantity>(q));
    }
    return view;
}

void ViewerWindow::UserChangesView()
{
    // A wheel turned several times is one step back, not one a notch.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The time is compared with the last change, not the last stored view, so a long gesture stays
    // one step while its gaps are 600 ms or less. Changes at 0, 300, 800 and 1500 ms store two
    // views, at 0 and at 1500.
    if (history_.empty() || now - lastHistoryMs_ > 600) history_.push_back(CurrentView());
    // The oldest view is the one given up.
    if (history_.size() > 100) history_.erase(history_.begin());
    lastHistoryMs_ = now;
    wholeView_ = false;
    live_ = false;
    UpdateStatus();
}

void ViewerWindow::Back()
{
    if (history_.empty()) return;
    const View view = history_.back();
    history_.pop_back();
    plot_->SetTimeRange(view.time.lower, view.time.upper);
    for (int q = 0; q < kQuantities; ++q) {
        if (QCPAxis* axis = plot_->ValueAxis(static_cast<Quantity>(q))) axis->setRange(view.values[q]);
        plot_->SetAutoscale(static_cast<Quantity>(q), view.autoscale[q]);
    }
    plot_->replot();
}

void ViewerWindow::ResetView()
{
    // Stored without the 600 ms check, so Back can undo a reset made right after a zoom.
    history_.push_back(CurrentView());
    plot_->ResetView();
    wholeView_ = true;
    live_ = true;
    plot_->replot();
    UpdateStatus();
}

// Also ends a pause, so End and P both lead back here. A whole view is stretched to all rows;
// otherwise the width is kept: with rows from 0 to 100 s, a view of 10 to 40 s becomes 70 to 100
// s.
void ViewerWindow::GoLive()
{
    live_ = true;
    paused_ = false;
    const QCPRange full = plot_->FullTimeRange();
    const double span = plot_->TimeRange().size();
    plot_->SetTimeRange(wholeView_ ? full.lower : full.upper - span, full.upper);
    plot_->replot();
    UpdateStatus();
}

void ViewerWindow::SetCursorAtMouse(int cursor)
{
    QCPAxis* axis = nullptr;
    for (int q = 0; q < kQuantities && !axis; ++q) axis = plot_->TimeAxisOf(static_cast<Quantity>(q));
    if (!axis) return;
    // A menu action brings no mouse position with it, so the pointer's place on the screen is
    // asked for and turned into the plot's pixels.
    const QPoint at = plot_->mapFromGlobal(QCursor::pos());
    plot_->SetCursor(cursor, axis->pixelToCoord(at.x()));
    // The next double-click then places the other cursor instead of moving this one.
    nextCursor_ = 1 - cursor;
    UpdateReadout();
    plot_->replot();
}

void ViewerWindow::UpdateReadout()
{
    const QString text = plot_->ReadoutText();
    readout_->setText(text.isEmpty() ? "Cursors: press 1 or 2 (or double-click) to place one at the mouse." : text);
}

void ViewerWindow::UpdateStatus()
{
    QStringList parts;
    std::size_t rows = 0;
    for (const auto& r : recordings_) rows += r->Rows();
    parts << QString("%1 rows").arg(rows);
    // True while at least one reader is left; once all are dropped, the follow state and memory
    // size vanish from the status and the notes tell why.
    const bool following = std::any_of(followed_.begin(), followed_.end(), [](const auto& f) { return f != nullptr; });
    if (follow_ && following) {
        parts << (paused_ ? "Paused (P to go on)" : live_ ? "Following the newest rows" : "Held (End to follow again)");
        // Every row stays in memory: a run of days at the meter's full rate takes gigabytes.
        std::size_t bytes = 0;
        for (const auto& r : recordings_) bytes += r->MemoryBytes();
        parts << QString("%1 MB in memory (every row is kept)").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
    }
    for (const std::string& note : notes_) parts << QString::fromStdString(note);
    status_->setText(parts.join("  |  "));
}

void ViewerWindow::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }

void ViewerWindow::ExportPng()
{
    const QString name = QFileDialog::getSaveFileName(this, "Export view as PNG", "view.png", "PNG pictures (*.png)",
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return;
    // The picture at the window's own pixels: what is on the screen.
    const QPixmap picture = plot_->toPixmap(plot_->width(), plot_->height(), plot_->devicePixelRatioF());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The picture is encoded in memory first, so WriteNewFile gets all its bytes in one call. The
    // dialog does not ask about a name already in use, so that case is left to WriteNewFile, whose
    // text, if any, is shown.
    const std::string failure = WriteNewFile(name.toStdString(), bytes.toStdString());
    if (!failure.empty()) QMessageBox::warning(this, "kestrov-view", QString::fromStdString(failure));
}

void ViewerWindow::ExportCsv()
{
    if (recordings_.empty()) return;
    const QString name = QFileDialog::getSaveFileName(this, "Export rows in view", "rows.csv",
                                                      "Recordings (*.csv *.jsonl)", nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return;
    // The rows of the first recording in the time in view, in its own format, byte for byte.
    const QCPRange time = plot_->TimeRange();
    const Recording& recording = *recordings_.front();
    const RangeSummary range = Summarize(recording, time.lower, time.upper);
    const std::string failure = ExportRows(recording, range.firstRow, range.endRow, name.toStdString());
    if (!failure.empty()) QMessageBox::warning(this, "kestrov-view", QString::fromStdString(failure));
}
