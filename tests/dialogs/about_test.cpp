/*
 * Drives the about window of a fully started program through its real widgets: its text, layout,
 * folding, links and printing. The fixture builds a run folder and the program for each test, and
 * replaces the run of the print dialog by a hook that picks a PDF file. Links are caught by
 * UrlRecorder in place of the desktop's programs. Clicking Donate switches between the folded and
 * the unfolded height, 220 and 451.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QDesktopServices>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/maker.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

// Records the addresses handed to the desktop instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    // QDesktopServices calls this slot by its name through the meta-object, so the name must match
    // the "open" passed to setUrlHandler.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {

class AboutWindow : public ::testing::Test {
protected:
    // The hook is static and would otherwise still answer the print dialog of later tests.
    void TearDown() override { TPrintDialog::SetExecuteHook({}); }

    // Prints through the print dialog, confirmed with a PDF file as the printer (or cancelled).
    void PrintTo(const std::string& pdf, bool confirm = true)
    {
        // pdf is captured by value because the hook stays installed after PrintTo has returned.
        // Its result stands for the button that closes the dialog: false is Cancel.
        TPrintDialog::SetExecuteHook([pdf, confirm](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return confirm;
        });
        QTest::mouseClick(AboutFrm->PrintBtn->Handle(), Qt::LeftButton);
    }

    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // program starts and until it has ended.
    RunFolder folder;
    Program program;
};

// What a command prints on its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

TEST_F(AboutWindow, FoldedItShowsDownToTheRightsNoticeUnfoldedTheInstructions)
{
    EXPECT_EQ(AboutFrm->Caption(), "About Kestrov Pellin");
    const std::string text = static_cast<QTextEdit*>(AboutFrm->RichEdit1->Handle())->toPlainText().toStdString();
    EXPECT_EQ(AboutFrm->RichEdit1->Lines().Count(), 11);
    EXPECT_EQ(text.substr(0, 22), "Payment Instructions\n\n");
    EXPECT_NE(text.find(std::string("Account:") + std::string(13, ' ') + PayeeAccount), std::string::npos);
    const std::string end = "\n \n          Thank You.";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    AboutFrm->Show();
    EXPECT_EQ(AboutFrm->Height(), 220);
    // Folded, Label10 must fit whole, and RichEdit1, which stands at 196, must start at or below
    // the bottom of the client area.
    EXPECT_LE(AboutFrm->Label10->Top() + AboutFrm->Label10->Height(), AboutFrm->ClientHeight());
    EXPECT_GE(AboutFrm->RichEdit1->Top(), AboutFrm->ClientHeight());
    AboutFrm->DonateBtn->Click();
    EXPECT_EQ(AboutFrm->Height(), 451);
    EXPECT_LE(AboutFrm->StaticText2->Top() + AboutFrm->StaticText2->Height(), AboutFrm->ClientHeight());
}

// The pixels a label's text takes up to its last visible character.
int InkWidth(TLabel* label)
{
    std::string text = label->Caption();
    // For a caption of spaces only, find_last_not_of gives npos, npos + 1 wraps to 0 and the whole
    // text is erased, so the width is 0.
    text.erase(text.find_last_not_of(' ') + 1);
    return QFontMetrics(label->Handle()->font()).horizontalAdvance(QString::fromStdString(text));
}

TEST_F(AboutWindow, ControlsStandWhereDesignedAndTheirTextsFitWithoutOverlap)
{
    AboutFrm->Show();
    AboutFrm->DonateBtn->Click();
    QApplication::processEvents();
    // The flat Donate button shows only its caption, centred; the spaces that end "Click for
    // instructions…" may run under the button, the arrow must not reach the caption.
    QWidget* donate = AboutFrm->DonateBtn->Handle();
    // The button is 53 pixels wide from 196; a caption of 41 pixels would start at 196 + (53 - 41)
    // / 2 = 202.
    const int donateCaption = 196 + (53 - QFontMetrics(donate->font()).horizontalAdvance("Donate")) / 2;
    struct Place {
        const char* name;
        TControl* control;
        int left, top;
        int rightLimit;  // the control and its text end here at most: the next control or the window's edge
        TLabel* text = nullptr;
    };
    TAboutFrm* f = AboutFrm;
    // For example, Label5 must end by 208, where StaticText1 begins in the same row, and DonateBtn
    // by 364, where CloseBtn begins; 439 is the window's right edge.
    const Place places[] = {
        {"Label3", f->Label3, 60, 24, 248, f->Label3},
        {"Label5", f->Label5, 56, 92, 208, f->Label5},
        {"StaticText1", f->StaticText1, 208, 92, 439, f->StaticText1},
        {"Label8", f->Label8, 20, 120, 439, f->Label8},
        {"Label9", f->Label9, 40, 136, donateCaption, f->Label9},
        {"DonateBtn", f->DonateBtn, 196, 135, 364},
        {"CloseBtn", f->CloseBtn, 364, 140, 439},
        {"Label4", f->Label4, 100, 156, 364, f->Label4},
        {"Label10", f->Label10, 156, 168, 364, f->Label10},
        {"RichEdit1", f->RichEdit1, 8, 196, 392},
        {"PrintBtn", f->PrintBtn, 392, 320, 439},
        {"Label11", f->Label11, 100, 380, 439, f->Label11},
        {"StaticText2", f->StaticText2, 76, 396, 439, f->StaticText2},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control->Left(), p.left);
        EXPECT_EQ(p.control->Top(), p.top);
        const int ink = p.text ? InkWidth(p.text) : 0;
        const int box = p.text ? 0 : p.control->Width();
        EXPECT_LE(p.control->Left() + std::max(box, ink), p.rightLimit) << "text " << ink << " pixels wide";
    }
    EXPECT_EQ(f->Label9->Caption(), "Click for instructions…           --->  ");
    // The designed face is drawn with one of the same metrics.
    EXPECT_EQ(QFontInfo(f->Label9->Handle()->font()).family().toStdString(), "Liberation Sans");
}

TEST_F(AboutWindow, OpensFoldedEveryTimeAndDonateTogglesTheFold)
{
    QTimer watchdog;  // a broken test must not leave the modal loop running
    watchdog.setSingleShot(true);
    // Hiding the form ends its modal loop, so the Click below returns. The 10 seconds cover both
    // showings.
    QObject::connect(&watchdog, &QTimer::timeout, [] { AboutFrm->Hide(); });
    watchdog.start(10000);

    // Click blocks in the modal loop until the window closes, so the checks are queued beforehand
    // and run inside that loop.
    QTimer::singleShot(0, [] {
        EXPECT_TRUE(AboutFrm->Modal());
        // Tag holds the fold: 0 folded, 1 unfolded.
        EXPECT_EQ(AboutFrm->DonateBtn->Tag, 0);
        EXPECT_EQ(AboutFrm->Height(), 220);
        QTest::mouseClick(AboutFrm->DonateBtn->Handle(), Qt::LeftButton);
        EXPECT_EQ(AboutFrm->DonateBtn->Tag, 1);
        EXPECT_EQ(AboutFrm->Height(), 451);
        QTest::mouseClick(AboutFrm->CloseBtn->Handle(), Qt::LeftButton);
    });
    Form1->AboutBtn->Click();
    EXPECT_FALSE(AboutFrm->Visible());

    // The first showing was closed unfolded; the second must start folded again.
    QTimer::singleShot(0, [] {
        EXPECT_EQ(AboutFrm->DonateBtn->Tag, 0);
        EXPECT_EQ(AboutFrm->Height(), 220);
        QTest::mouseClick(AboutFrm->DonateBtn->Handle(), Qt::LeftButton);
        QTest::mouseClick(AboutFrm->DonateBtn->Handle(), Qt::LeftButton);
        EXPECT_EQ(AboutFrm->DonateBtn->Tag, 0);
        EXPECT_EQ(AboutFrm->Height(), 220);
        QTest::mouseClick(AboutFrm->DonateBtn->Handle(), Qt::LeftButton);
        AboutFrm->Close();  // the close box
    });
    Form1->AboutBtn->Click();
    EXPECT_FALSE(AboutFrm->Visible());
    EXPECT_TRUE(program.errors.empty());
}

TEST_F(AboutWindow, AltDPressesDonate)
{
    AboutFrm->Show();
    AboutFrm->Handle()->activateWindow();
    // Shortcuts reach only an active window, so the test stops here if it cannot be activated.
    ASSERT_TRUE(QTest::qWaitForWindowActive(AboutFrm->Handle()));
    QTest::keyClick(AboutFrm->Handle(), Qt::Key_D, Qt::AltModifier);
    // The shortcut presses the button visibly first; the click follows.
    EXPECT_TRUE(QTest::qWaitFor([] { return AboutFrm->DonateBtn->Tag == 1; }, 5000));
    EXPECT_EQ(AboutFrm->Height(), 451);
    QTest::keyClick(AboutFrm->Handle(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return AboutFrm->DonateBtn->Tag == 0; }, 5000));
}

TEST_F(AboutWindow, LinksGoToTheDesktopsMailProgramAndBrowser)
{
    UrlRecorder recorder;
    // Both schemes are redirected before the first click, so that no mail program or browser
    // starts.
    for (const char* scheme : {"mailto", "https"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    AboutFrm->Show();
    // StaticText2 stands at 396, in the part that only the unfolded window shows.
    AboutFrm->DonateBtn->Click();
    for (TLabel* link : {AboutFrm->Label5, static_cast<TLabel*>(AboutFrm->StaticText1),
                         static_cast<TLabel*>(AboutFrm->StaticText2)}) {
        QTest::mouseClick(link->Handle(), Qt::LeftButton);
    }
    // The handlers hold the recorder's address, so they are removed before it goes out of scope.
    for (const char* scheme : {"mailto", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{std::string("mailto:") + MakerEmail, MakerWebSite,
                                                         MakerDonationPage}));
}

TEST_F(AboutWindow, PrintsTheInstructionsAsOneJobTitledWithTheCaption)
{
    // command -v prints the path of a program and nothing when it is missing. pdfinfo, used
    // further down, comes with the same package.
    ASSERT_FALSE(Output("command -v pdftotext").empty()) << "pdftotext is needed: apt-get install poppler-utils";
    AboutFrm->Show();
    AboutFrm->DonateBtn->Click();
    const std::string pdf = folder.Path() + "/instructions.pdf";
    PrintTo(pdf);
    EXPECT_TRUE(program.errors.empty());
    const std::string text = Output("pdftotext -layout '" + pdf + "' -");
    for (const std::string& expected : {std::string("Payment Instructions"), std::string("Swift Code:"),
                                        std::string(PayeeAccount), std::string(PayeeSwiftCode),
                                        std::string("Thank You.")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " missing from:\n" << text;
    }
    const QString info = QString::fromStdString(Output("pdfinfo '" + pdf + "'"));
    // MultilineOption lets ^ and $ match at each line of pdfinfo's output instead of only at its
    // ends.
    const auto line = [&info](const char* pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(info).hasMatch();
    };
    EXPECT_TRUE(line("^Title: +About Kestrov Pellin$")) << info.toStdString();
    EXPECT_TRUE(line("^Pages: +1$")) << info.toStdString();
}

TEST_F(AboutWindow, ACancelledDialogPrintsNothingAndAFailureIsReported)
{
    AboutFrm->Show();
    const std::string cancelled = folder.Path() + "/cancelled.pdf";
    // The hook sets the PDF file name even here, so only its false result keeps the file from
    // being made.
    PrintTo(cancelled, false);
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    EXPECT_TRUE(program.errors.empty());

    // The parent folder does not exist, so the file cannot be opened, whatever the user's rights.
    const std::string unwritable = folder.Path() + "/no such folder/x.pdf";
    PrintTo(unwritable);
    const std::string failed = "Printing failed: the file " + unwritable + " could not be opened for printing.";
    EXPECT_EQ(program.errors, std::vector<std::string>{failed});
    EXPECT_TRUE(AboutFrm->Visible());
}

}  // namespace

#include "about_test.moc"
