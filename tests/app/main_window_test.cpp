/*
 * Runs the whole program in a run folder of its own and checks start-up, the display, dragging and
 * the exit. Start-up tests put a settings file or an incomplete set of pictures into the folder
 * before making Program, because start-up reads them there; error texts are collected in
 * program.errors. After that the tests work the global forms through their properties, handlers or
 * Qt events, and read the outcome from the forms, from Kestrov.inf or from pixels grabbed from the
 * main window. Tests that draw glyphs call Timer1Timer first, which paints the background and
 * lamps.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <cstdlib>
#include <unistd.h>

#include "app/settings.h"
#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/unit2.h"
#include "graph/graph.h"
#include "reading/reading_state.h"
#include "tests/support/lcd_probe.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// Fifteen lines, counted from 0 in the tests: 1 port, 3 speed, 4 main top, 6 backlight, 7 graph
// left, 8 graph top, 9 main left, 11 translucency on or off, 12 its strength, 14 form style. The
// comparison is byte for byte, so the CRLF line ends count.
const std::string kDefaultFile =
    "COM Port:\r\n0\r\nSpeed:\r\n5\r\n117\r\nBack Light:\r\nfalse\r\n197\r\n308\r\n223\r\n"
    "Transparent\r\ntrue\r\n201\r\nStay On Top\r\nfsStayOnTop\r\n";

// Gives the default file with one line replaced. The index counts from 0 and is not checked, so it
// must lie within the default lines: FileWith(4, "12a") spoils the main window's top.
std::string FileWith(int line, const std::string& text)
{
    std::vector<std::string> lines(DefaultSettingsLines.begin(), DefaultSettingsLines.end());
    lines[static_cast<std::size_t>(line)] = text;
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

TEST(StartUp, WritesTheDefaultFileAndPlacesTheWindow)
{
    RunFolder folder;
    Program program;
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(program.errors.empty()) << program.errors.front();
    EXPECT_EQ(folder.ReadFile("Kestrov.inf"), kDefaultFile);
    EXPECT_EQ(Form1->Left(), 223);
    EXPECT_EQ(Form1->Top(), 117);
    EXPECT_TRUE(Form1->AlphaBlend());
    EXPECT_EQ(Form1->AlphaBlendValue(), 201);
    EXPECT_EQ(Form1->BackLightBtn->Tag, 0);
    EXPECT_TRUE(Form1->ConnectBtn->Enabled());
    EXPECT_FALSE(Form1->DisconnectBtn->Enabled());
    EXPECT_EQ(Setting(SettingGraphLeft), "197");
}

TEST(StartUp, StopsAtTheFirstBadStepWithOneErrorNamingIt)
{
    struct Case {
        const char* name;
        int line;  // -1: no change to the file
        const char* text;
        const char* missingPicture;
        const char* error;
    };
    // Each row breaks one thing. The pictures are removed by their path on disk, with slashes,
    // while the error quotes the name with backslashes.
    const Case cases[] = {
        {"main top not a number", 4, "12a", nullptr, "'12a' is not a valid integer value"},
        {"translucency not a truth value", 11, "maybe", nullptr, "'maybe' is not a valid boolean value"},
        {"skin missing", -1, "", "BMP/Skin.bmp", "Cannot open file BMP\\Skin.bmp"},
        {"backlight picture missing", -1, "", "BMP/BLOFF.bmp", "Cannot open file BMP\\BLOFF.bmp"},
        {"digit 5 missing", -1, "", "LCD/5.bmp", "Cannot open file LCD\\5.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        if (c.line >= 0) folder.WriteFile("Kestrov.inf", FileWith(c.line, c.text));
        if (c.missingPicture) {
            folder.CopyPictures();
            std::filesystem::remove(folder.Path() + "/" + c.missingPicture);
        }
        Program program;
        // ASSERT, because errors[0] below does not exist when the list is empty. It ends the whole
        // test, so later cases then do not run.
        ASSERT_EQ(program.errors.size(), 1u);
        EXPECT_EQ(program.errors[0], c.error);
    }
}

TEST(StartUp, TheWindowListNamesTheProgramByItsTitle)
{
    RunFolder folder;
    Program program;
    // The main window's caption is never shown (no border); the desktop lists the program by
    // its title. The other windows show their designed captions in their frames.
    EXPECT_EQ(Form1->WindowTitle(), "Kestrov");
    EXPECT_EQ(Form1->Caption(), "Kestrov Pellin v1.3");
    EXPECT_EQ(Config->WindowTitle(), "Configuration Panel");
    EXPECT_EQ(AboutFrm->WindowTitle(), "About Kestrov Pellin");
    EXPECT_EQ(GraphFrm->WindowTitle(), GraphFrm->Caption());
}

TEST(StartUp, TheRightButtonMenuListsEveryItemInItsPlace)
{
    RunFolder folder;
    Program program;
    // What the open menu shows, top to bottom; "-" is a separator.
    std::vector<std::string> shown;
    QTimer reader;
    reader.setInterval(10);
    // Popup has to hold until the menu closes, so the items are read from this timer, which runs
    // inside the menu's own event loop. A tick with no menu yet just waits for the next one; after
    // reading, closing the menu lets Popup return.
    QObject::connect(&reader, &QTimer::timeout, [&] {
        QMenu* menu = Form1->ContextMenu->Showing();
        if (!menu) return;
        for (QAction* action : menu->actions()) shown.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        menu->close();
        reader.stop();
    });
    reader.start();
    Form1->ContextMenu->Popup(10, 10);
    const std::vector<std::string> expected = {"Start recording",
                                               "-",
                                               "Statistics\u2026",
                                               "Reset statistics",
                                               "-",
                                               "Open recordings folder",
                                               "Save graph as picture\u2026",
                                               "-",
                                               "Live feed\u2026",
                                               "Alarms\u2026",
                                               "Capacity test\u2026",
                                               "-",
                                               "Open recording\u2026",
                                               "Time graph of this recording",
                                               "-",
                                               "Reconnect automatically",
                                               "Connect at start"};
    EXPECT_EQ(shown, expected);
}

TEST(StartUp, ACellThatDoesNotConvertTakesItsDefaultAndStartUpGoesOn)
{
    struct Case {
        SettingCell cell;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {SettingMainTop, "x", "'x' is not a valid integer value"},
        {SettingMainLeft, "", "'' is not a valid integer value"},
        {SettingTransparent, "maybe", "'maybe' is not a valid boolean value"},
        {SettingAlpha, "2 01", "'2 01' is not a valid integer value"},
        {SettingPort, "one", "'one' is not a valid integer value"},
        {SettingSpeed, "5x", "'5x' is not a valid integer value"},
        {SettingGraphTop, "1e3", "'1e3' is not a valid integer value"},
        {SettingGraphLeft, "0x10", "'0x10' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        // The cells form a grid five wide, stored row by row. SettingTransparent, for example, is
        // row 2, column 1, so its line is 2 * 5 + 1 = 11.
        const int line = c.cell.row * 5 + c.cell.col;
        SCOPED_TRACE("line " + std::to_string(line) + ": '" + c.text + "'");
        RunFolder folder;
        folder.WriteFile("Kestrov.inf", FileWith(line, c.text));
        Program program;
        EXPECT_EQ(program.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(Setting(c.cell), SettingDefault(c.cell));
        // The whole start-up ran on the defaults: placed, translucent, glyphs loaded, panel filled.
        EXPECT_EQ(Form1->Left(), 223);
        EXPECT_EQ(Form1->Top(), 117);
        EXPECT_EQ(GraphFrm->Left(), 197);
        EXPECT_EQ(GraphFrm->Top(), 308);
        EXPECT_TRUE(Form1->AlphaBlend());
        EXPECT_EQ(Form1->AlphaBlendValue(), 201);
        EXPECT_EQ(Config->RadioGroup1->ItemIndex(), 0);
        EXPECT_EQ(Config->ComboBox1->ItemIndex(), 5);
        EXPECT_EQ(Form1->FormStyle(), fsStayOnTop);
        Form1->Timer1Timer(nullptr);
        EXPECT_EQ(ReadCells(program.GrabMain()), "   Kestrov       " "      by Pellin");
        // A drag's end reads the translucency cells again: no second box.
        Form1->SkinMouseDown(nullptr, mbLeft, 0, 10, 10);
        Form1->SkinMouseUp(nullptr, mbLeft, 0, 10, 10);
        EXPECT_EQ(program.errors.size(), 1u);
        // The next save mends the file.
        Form1->BackLightBtn->Click();
        Form1->BackLightBtn->Click();
        EXPECT_EQ(folder.ReadFile("Kestrov.inf"), kDefaultFile);
    }
}

TEST(StartUp, OpacityStaysInThePanelsRange)
{
    struct Case {
        const char* stored;
        int shown;
    };
    // Stored values are brought into the range 100 to 255: 99 becomes 100 and 256 becomes 255.
    // None of them is an error, unlike a text that is not a number.
    for (const Case c : {Case{"0", 100}, Case{"99", 100}, Case{"100", 100}, Case{"201", 201}, Case{"255", 255},
                         Case{"256", 255}, Case{"-5", 100}, Case{"100000", 255}}) {
        SCOPED_TRACE(c.stored);
        RunFolder folder;
        folder.WriteFile("Kestrov.inf", FileWith(12, c.stored));
        Program program;
        EXPECT_TRUE(program.errors.empty());
        EXPECT_EQ(Form1->AlphaBlendValue(), c.shown);
        // Pressing sets the drag's own opacity and releasing reads the stored one again, so the
        // limits have to hold on this second path as well.
        Form1->SkinMouseDown(nullptr, mbLeft, 0, 10, 10);
        Form1->SkinMouseUp(nullptr, mbLeft, 0, 10, 10);
        EXPECT_EQ(Form1->AlphaBlendValue(), c.shown) << "after a drag";
    }
}

TEST(StartUp, APositionNoMonitorShowsGoesToTheDesignedPlace)
{
    // The offscreen platform has one monitor at the desktop's origin.
    struct Case {
        const char* top;
        const char* left;
        int placedTop, placedLeft;
    };
    // A place is kept while part of the window still reaches the monitor: with top -172 it does,
    // with -173 it no longer does. When it fails, both coordinates are replaced, even one that was
    // fine: "-31073", "300" gives 117, 223 and not 117, 300.
    for (const Case c : {Case{"99999", "99999", 117, 223}, Case{"-31073", "300", 117, 223}, Case{"40", "-600", 40, -600},
                         Case{"-172", "10", -172, 10}, Case{"-173", "10", 117, 223}}) {
        SCOPED_TRACE(std::string(c.top) + ", " + c.left);
        RunFolder folder;
        std::string file = FileWith(4, c.top);
        // FileWith changes one line, so the left is swapped in here. The search includes both line
        // ends, 2 + 3 + 2 = 7 characters, so it matches a whole line and not digits inside
        // another.
        file.replace(file.find("\r\n223\r\n"), 7, std::string("\r\n") + c.left + "\r\n");
        folder.WriteFile("Kestrov.inf", file);
        Program program;
        EXPECT_TRUE(program.errors.empty());
        EXPECT_EQ(Form1->Top(), c.placedTop);
        EXPECT_EQ(Form1->Left(), c.placedLeft);
    }
}

TEST(StartUp, AMissingDigitFiveLeavesItAndLaterGlyphsEmpty)
{
    RunFolder folder;
    folder.CopyPictures();
    std::filesystem::remove(folder.Path() + "/LCD/5.bmp");
    Program program;
    Form1->Timer1Timer(nullptr);  // lamps and background
    for (int d = 0; d < 10; ++d) DrawGlyph(DigitGlyph(d), static_cast<unsigned>(d));
    // Drawn to show that loading stopped at digit 5: Inf comes after the digits, so its cell stays
    // empty, while the lamps, loaded earlier, still appear.
    DrawGlyph(Glyph::Inf, 16);
    const QImage shot = program.GrabMain();
    EXPECT_TRUE(GlyphShownAt(shot, Glyph::LEDGOFF, 32));
    for (int d = 0; d < 5; ++d) EXPECT_TRUE(GlyphShownAt(shot, DigitGlyph(d), static_cast<unsigned>(d))) << d;
    for (int d = 5; d < 10; ++d) EXPECT_EQ(GlyphAt(shot, static_cast<unsigned>(d)), std::nullopt) << d;
    EXPECT_FALSE(GlyphShownAt(shot, Glyph::Inf, 16));
}

// Every pixel of the window that is not the key colour, and only those, belongs to its shape.
void ExpectShapeOfPictures(const Program& program)
{
    const QImage shot = program.GrabMain();
    const QRegion shape = Form1->Handle()->mask();
    // Qt gives an empty region for a widget with no mask. The ASSERT returns from this helper
    // only; the calling test goes on.
    ASSERT_FALSE(shape.isEmpty());
    int wrong = 0;
    // Mismatches are summed so that a wrong shape gives one failure with a count, not one for each
    // pixel. Black, qRgb(0, 0, 0), is the key colour.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            wrong += shape.contains(QPoint(x, y)) != (shot.pixel(x, y) != qRgb(0, 0, 0));
    EXPECT_EQ(wrong, 0);
}

TEST(StartUp, TheWindowTakesTheShapeOfItsPicturesWhenShownAndFollowsThemAfter)
{
    RunFolder folder;
    Program program;
    Form1->Show();
    {
        SCOPED_TRACE("shown");
        ExpectShapeOfPictures(program);
    }
    // A picture changed on the shown window reshapes it at once.
    Form1->Skin->LoadPicture("BMP\\BLON.bmp");
    {
        SCOPED_TRACE("another skin");
        ExpectShapeOfPictures(program);
    }
    Form1->Hide();
}

TEST(Glyphs, DrawAtTheirCellsAndLampsTransparently)
{
    RunFolder folder;
    Program program;
    Form1->Timer1Timer(nullptr);
    DrawGlyph(Glyph::Digit7, 0);
    DrawGlyph(Glyph::Digit3, 15);
    DrawGlyph(Glyph::Ohm, 16);
    DrawDigit('9', 31);
    DrawGlyph(Glyph::LEDGON, 32);
    DrawGlyph(Glyph::LEDRON, 33);
    const QImage shot = program.GrabMain();
    EXPECT_EQ(GlyphName(GlyphAt(shot, 0)), "7");
    EXPECT_EQ(GlyphName(GlyphAt(shot, 15)), "3");
    EXPECT_EQ(GlyphName(GlyphAt(shot, 16)), "O");
    EXPECT_EQ(GlyphName(GlyphAt(shot, 31)), "9");
    EXPECT_TRUE(GlyphShownAt(shot, Glyph::LEDGON, 32));
    EXPECT_TRUE(GlyphShownAt(shot, Glyph::LEDRON, 33));
    // Key-coloured pixels of a glyph leave the background showing.
    const QImage& seven = GlyphPicture(Glyph::Digit7);
    // 20 + height - 1 is the bottom row of the picture drawn from y 20 in cell 0. At its left end
    // a 7 has no stroke, so the blue of the display must show there.
    EXPECT_EQ(shot.pixel(25, 20 + seven.height() - 1), qRgb(0, 0, 128));
    // Not a digit: the cell keeps what was there.
    for (char c : {',', '.', '+', '-', 'x'}) DrawDigit(c, 31);
    EXPECT_EQ(GlyphName(GlyphAt(program.GrabMain(), 31)), "9");
}

TEST(Glyphs, IdleScreenSpellsTheTitleAndMaker)
{
    RunFolder folder;
    Program program;
    Form1->Timer1Timer(nullptr);
    if (const char* dump = std::getenv("KESTROV_DUMP")) program.GrabMain().save(dump);
    // The two texts join into 32 cells: "Kestrov" starts at cell 3, and "by Pellin" starts at 17 +
    // 6 = 23 and ends in cell 31.
    EXPECT_EQ(ReadCells(program.GrabMain()), "   Kestrov       " "      by Pellin");
}

TEST(Glyphs, TheDisplaySurvivesARepaint)
{
    RunFolder folder;
    Program program;
    Form1->Timer1Timer(nullptr);
    // repaint() draws at once, before it returns. Glyphs put straight on the screen and not
    // remembered would be gone afterwards.
    Form1->Handle()->repaint();
    EXPECT_EQ(GlyphName(GlyphAt(program.GrabMain(), 3)), "K");
}

// Presses, moves and releases the left button on a widget of the main window.
void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // Qt names no button as the cause of a move; the buttons held go in the other argument. For a
    // release that argument no longer holds the released one, so callers pass NoButton.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), w->mapToGlobal(QPointF(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(Drag, MovesTheWindowTranslucentlyAndRestoresTheStoredLook)
{
    RunFolder folder;
    // Translucency is off in the file, so the blend seen during the drag can only come from the
    // drag.
    folder.WriteFile("Kestrov.inf", FileWith(11, "false"));
    Program program;
    QWidget* skin = Form1->Skin->Handle();
    const int left = Form1->Left(), top = Form1->Top();

    Mouse(skin, QEvent::MouseMove, {100, 50}, Qt::NoButton);  // no button: nothing moves
    EXPECT_EQ(Form1->Left(), left);

    Mouse(skin, QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton);
    EXPECT_TRUE(Form1->AlphaBlend());
    EXPECT_EQ(Form1->AlphaBlendValue(), 182);
    Mouse(skin, QEvent::MouseMove, {130, 40}, Qt::LeftButton);
    EXPECT_EQ(Form1->Left(), left + 30);
    EXPECT_EQ(Form1->Top(), top - 10);
    Mouse(skin, QEvent::MouseButtonRelease, {130, 40}, Qt::NoButton);
    EXPECT_FALSE(Form1->AlphaBlend());
    EXPECT_EQ(Form1->AlphaBlendValue(), 201);
    // A drag writes nothing.
    EXPECT_EQ(Setting(SettingMainLeft), "223");
}

TEST(Drag, StartsOnlyWhereNoEnabledControlLies)
{
    RunFolder folder;
    Program program;
    QWidget* window = Form1->Handle();
    // Presses at a window position on whatever a real mouse would hit there, the topmost child or
    // the window itself, and tells whether that began a drag. Dragging is cleared first so that an
    // earlier press cannot answer, and is read before the release, which could change it.
    auto startsDrag = [&](QPoint at) {
        Dragging = false;
        QTest::mousePress(window->childAt(at) ? window->childAt(at) : window, Qt::LeftButton, Qt::NoModifier,
                          window->childAt(at) ? window->childAt(at)->mapFrom(window, at) : at);
        const bool started = Dragging;
        QTest::mouseRelease(window->childAt(at) ? window->childAt(at) : window, Qt::LeftButton);
        return started;
    };
    EXPECT_TRUE(startsDrag({250, 166}));             // bare skin below the button row
    EXPECT_FALSE(startsDrag({420, 128}));            // the "RX" caption
    EXPECT_TRUE(startsDrag({360, 135}));             // the disabled disconnect button lets it through
    EXPECT_FALSE(startsDrag({300, 135}));            // the enabled connect button (which connects)
    // The press and release above click the connect button, so a connection may be open; it is
    // closed before Program goes away.
    if (ConnectedFlag) Form1->DisconnectBtn->Click();
}

TEST(Exit, StoresTheFourPositionsAndSaves)
{
    for (bool byExitButton : {true, false}) {
        SCOPED_TRACE(byExitButton ? "exit button" : "window closed");
        RunFolder folder;
        Program program;
        Form1->SetLeft(-40);
        Form1->SetTop(-7);
        GraphFrm->SetLeft(500);
        GraphFrm->SetTop(60);
        if (byExitButton) Form1->ExitBtn->Click();
        else Form1->Close();
        EXPECT_TRUE(Application->Terminated());
        const auto saved = folder.ReadFile("Kestrov.inf");
        EXPECT_EQ(saved, "COM Port:\r\n0\r\nSpeed:\r\n5\r\n-7\r\nBack Light:\r\nfalse\r\n500\r\n60\r\n-40\r\n"
                         "Transparent\r\ntrue\r\n201\r\nStay On Top\r\nfsStayOnTop\r\n");
    }
}

TEST(Exit, SavesOnceWhileTheLoopEndsAndClosesTheWindows)
{
    // Ending the message loop closes the windows still open; their close handlers must not save a
    // second time (a failing save would show a box for each).
    for (bool byExitButton : {true, false}) {
        for (bool graphShown : {false, true}) {
            SCOPED_TRACE(std::string(byExitButton ? "exit button" : "window closed") + (graphShown ? ", graph shown" : ""));
            RunFolder folder;
            Program program;
            // A folder in the file's place makes each save fail with an error, so the number of
            // errors counts the saves.
            std::filesystem::remove(folder.Path() + "/Kestrov.inf");
            std::filesystem::create_directory(folder.Path() + "/Kestrov.inf");
            if (graphShown) Form1->SpeedButton1->Click();
            // Fires once Run has its event loop going, so that the exit happens inside the loop
            // and the windows are closed as it ends.
            QTimer::singleShot(0, [byExitButton] {
                if (byExitButton) Form1->ExitBtn->Click();
                else Form1->Close();
            });
            Application->Run();
            EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot create file Kestrov.inf"});
        }
    }
}

TEST(Exit, EndsTheProgramEvenWhenTheSaveFails)
{
    RunFolder folder;
    Program program;
    std::filesystem::remove(folder.Path() + "/Kestrov.inf");
    std::filesystem::create_directory(folder.Path() + "/Kestrov.inf");  // nothing can replace a folder
    Form1->ExitBtn->Click();
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot create file Kestrov.inf"});
    // The failed save is reported, yet it must not keep the user in a program that will not close.
    EXPECT_TRUE(Application->Terminated());
}

}  // namespace
