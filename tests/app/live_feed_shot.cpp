// Shows the main window with the live feed's mark (retrying: no broker listens) and the "Live
// feed" dialog beside it, with the desktop's real keyring, for a person to look at:
//   xvfb-run -a -s "-screen 0 1024x640x24" sh -c 'env QT_QPA_PLATFORM=xcb live_feed_shot 15 & sleep 8; import -window root shot.png; wait'
// Not a test. Runs for the given seconds (default 15).
#include <QApplication>
#include <QToolTip>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/wmain.h"
#include "dialogs/live_feed_dialog.h"
#include "tests/support/broker.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"
#include "tests/support/run_until.h"

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
    RunFolder folder;
    Program program;
    Form1->Show();
    Form1->SetLeft(40);
    Form1->SetTop(40);
    const std::string note = Form1->SaveLiveFeed({true, "mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "bench1",
                                                  "kestrov", "1", "kestrov", "", "", "", true}, "");
    LiveFeedDialog* dialog = Form1->ShowLiveFeedDialog();
    dialog->SetLeft(40);
    dialog->SetTop(240);
    RunUntil([] { return false; }, std::chrono::seconds(3));
    // The mark's hint, as hovering shows it.
    QToolTip::showText(Form1->FeedMark->Handle()->mapToGlobal(QPoint(20, 10)), QString::fromStdString(Form1->FeedMark->Hint()));
    RunUntil([] { return false; }, std::chrono::seconds(seconds - 3));
    std::printf("mark: %s (visible %d)\nhint: %s\ndialog note: %s\nerrors: %zu\n", Form1->FeedMark->Caption().c_str(),
                Form1->FeedMark->Visible(), Form1->FeedMark->Hint().c_str(), dialog->Note().c_str(), program.errors.size());
    return 0;
}
