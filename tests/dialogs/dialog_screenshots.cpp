// Shows the configuration panel, the unfolded about window and the alarms dialog and saves what
// they look like (QT_SCALE_FACTOR=2 before the command: at twice the scale), and
// prints the payment instructions to OUT_FOLDER/instructions.pdf:
//   xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb dialog_screenshots OUT_FOLDER
// Not a test: its pictures are looked at by a person (docs/config.png, docs/about.png, alarms.png).
#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QWidget>
#include <cstdio>
#include <string>

#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/alarms_dialog.h"
#include "dialogs/unit2.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

bool Save(TForm* form, const std::string& path)
{
    form->Show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    return form->Handle()->grab().save(QString::fromStdString(path));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    RunFolder folder;
    Program program;
    for (const auto& e : program.errors) std::fprintf(stderr, "error box: %s\n", e.c_str());
    bool ok = Save(Config, out + "/config.png");
    ok = Save(AboutFrm, out + "/about-folded.png") && ok;
    AboutFrm->DonateBtn->Click();
    ok = Save(AboutFrm, out + "/about.png") && ok;
    ok = Save(Form1->ShowAlarmsDialog(), out + "/alarms.png") && ok;
    TPrintDialog::SetExecuteHook([&out](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(out + "/instructions.pdf"));
        return true;
    });
    AboutFrm->PrintBtn->Click();
    for (const auto& e : program.errors) std::fprintf(stderr, "error box: %s\n", e.c_str());
    return ok ? 0 : 1;
}
