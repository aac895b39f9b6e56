/*
 * Runs the main window's timer tick by hand and reads the result back from the pixels of a grabbed
 * picture. The tests set the shared flags and reading texts as the serial side would, call the
 * tick, then check cells, lamps, backlight colour and what is left in the flags and settings file.
 * The flags are globals that outlive a test, so the fixture resets them. A Program must exist
 * before Form1 is used, and its own timer is stopped first where a stray tick could spoil the
 * check.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings.h"
#include "app/wmain.h"
#include "display/lcd.h"
#include "display/refresh.h"
#include "graph/graph.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "tests/support/lcd_probe.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFlag = false;
        ErrorFlag = false;
        ConnectedFlag = false;
    }
    // The step observer is removed here as well, so that one left behind by a test that ended
    // early cannot set DataFlag during a later test's tick.
    void TearDown() override
    {
        ConnectedFlag = false;
        SetTickStepObserver(nullptr);
    }

    void SetTexts(const std::string& voltage, const std::string& current) { ResetReadings(voltage, current); }
    // These tests run each tick by hand; the real 250 ms timer firing while a grab processes
    // events would draw a tick of its own (with the flags already cleared) over the one checked.
    static void TicksByHand() { Form1->Timer1->SetEnabled(false); }

    // As a fixture member the folder outlives the Program that a test body creates, and two
    // Programs in one test share its files.
    RunFolder folder;
};

// One pixel stands for the whole backlight: the tests expect blue 128 when it is off and 255 when
// it is on.
QRgb Background(const QImage& shot) { return shot.pixel(23, 18); }

TEST_F(RefreshTest, LampsReportTheLastIntervalAndTheFlagsAreCleared)
{
    Program program;
    TicksByHand();
    struct Case {
        bool data, error;
        Glyph rx, err;
    };
    // The four flag combinations run in one Program, in an order that makes the receive lamp (cell
    // 32) go on and then off again. Both flags are set anew in each round because the tick clears
    // them.
    for (const Case c : {Case{false, false, Glyph::LEDGOFF, Glyph::LEDROFF}, Case{true, false, Glyph::LEDGON, Glyph::LEDROFF},
                         Case{true, true, Glyph::LEDGON, Glyph::LEDRON}, Case{false, true, Glyph::LEDGOFF, Glyph::LEDRON}}) {
        DataFlag = c.data;
        ErrorFlag = c.error;
        Form1->Timer1Timer(nullptr);
        const QImage shot = program.GrabMain();
        EXPECT_TRUE(GlyphShownAt(shot, c.rx, 32)) << c.data << c.error;
        EXPECT_TRUE(GlyphShownAt(shot, c.err, 33)) << c.data << c.error;
        EXPECT_FALSE(DataFlag);
        EXPECT_FALSE(ErrorFlag);
    }
}

TEST_F(RefreshTest, ConnectedWithoutDataShowsZerosAndInfinity)
{
    Program program;
    TicksByHand();
    ConnectedFlag = true;
    // A reading is in place but DataFlag is not set, so the tick has to replace these texts with
    // the masks; otherwise an old value would stay on show after the meter went silent.
    SetTexts("12,34", "1,234");
    Form1->Timer1Timer(nullptr);
    //                       0123456789012345  6789012345678901
    EXPECT_EQ(ReadCells(program.GrabMain()), "  0.00V  0.000A " "  0.00W    I  O ");
    const ReadingSnapshot readings = SnapshotReadings();
    EXPECT_EQ(readings.VoltageText, VoltageMask);
    EXPECT_EQ(readings.CurrentText, CurrentMask);
}

TEST_F(RefreshTest, ConnectedWithDataShowsTheReadings)
{
    Program program;
    TicksByHand();
    ConnectedFlag = true;
    // Built with the separator in force so that the texts convert to numbers: 12.34 * 1.234 =
    // 15.2276 gives 15.23 W and 12.34 / 1.234 gives 10.0 ohm.
    SetTexts("12" + DecimalSeparatorText + "34", "1" + DecimalSeparatorText + "234");
    DataFlag = true;
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(ReadCells(program.GrabMain()), " 12.34V  1.234A " " 15.23W   10.0O ");
}

TEST_F(RefreshTest, DisconnectedShowsTheIdleScreenOnTheBacklightColour)
{
    Program program;
    TicksByHand();
    Form1->Timer1Timer(nullptr);
    const QImage shot = program.GrabMain();
    EXPECT_EQ(ReadCells(shot), "   Kestrov       " "      by Pellin");
    EXPECT_EQ(Background(shot), qRgb(0, 0, 128));
}

TEST_F(RefreshTest, BacklightButtonTogglesSavesAndIsRestoredAtStart)
{
    {
        Program program;
        TicksByHand();
        Form1->BackLightBtn->Click();
        EXPECT_EQ(Form1->BackLightBtn->Tag, 1);
        EXPECT_EQ(Background(program.GrabMain()), qRgb(0, 0, 255));
        EXPECT_NE(folder.ReadFile("Kestrov.inf").find("Back Light:\r\ntrue\r\n"), std::string::npos);
        Form1->BackLightBtn->Click();
        EXPECT_EQ(Background(program.GrabMain()), qRgb(0, 0, 128));
        EXPECT_NE(folder.ReadFile("Kestrov.inf").find("Back Light:\r\nfalse\r\n"), std::string::npos);
        // A third click leaves the light on, so the restart below has to read the saved value to
        // show blue 255. The block then ends the first Program before the second one starts.
        Form1->BackLightBtn->Click();
    }
    Program again;
    Form1->Timer1Timer(nullptr);
    EXPECT_EQ(Background(again.GrabMain()), qRgb(0, 0, 255));
    EXPECT_TRUE(again.errors.empty());
}

TEST_F(RefreshTest, ABacklightPictureThatCannotLoadKeepsTheSettingAndDoesNotSave)
{
    folder.CopyPictures();
    Program program;
    TicksByHand();
    // Removed after start-up, so that the click, not the start, is what meets the missing picture.
    std::filesystem::remove(folder.Path() + "/BMP/BLON.bmp");
    // Read after start-up, so anything the start itself writes is already part of the comparison.
    const std::string before = folder.ReadFile("Kestrov.inf");
    Form1->BackLightBtn->Click();
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot open file BMP\\BLON.bmp"});
    // The button's Tag has already flipped to 1 when the load fails, while the setting and the
    // file still say false: the picture has to load before anything is saved.
    EXPECT_EQ(Form1->BackLightBtn->Tag, 1);
    EXPECT_EQ(Setting(SettingBackLight), "false");
    EXPECT_EQ(folder.ReadFile("Kestrov.inf"), before);
}

TEST_F(RefreshTest, DataArrivingMidTickIsLeftForTheNextTick)
{
    // The serial thread may set the flag at any point of a tick that began without data: that
    // tick still shows the no-data screen throughout and feeds no zeros to the graph.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("flag set after step " + std::to_string(step));
        Program program;
        TicksByHand();
        // The round before ends with the flag set, and this tick must begin without data.
        DataFlag = false;
        ConnectedFlag = true;
        Form1->Tag = 1;  // plotting on
        SetTexts("12" + DecimalSeparatorText + "34", "1" + DecimalSeparatorText + "234");
        // Sets the flag once the given step is done, as the serial thread could. A tick that read
        // the flag again after that would mix the two screens, for example zeros in the first row
        // and 15.23 W in the second.
        SetTickStepObserver([step](int done) {
            if (done == step) DataFlag = true;
        });
        Form1->Timer1Timer(nullptr);
        SetTickStepObserver(nullptr);
        const QImage shot = program.GrabMain();
        EXPECT_TRUE(GlyphShownAt(shot, Glyph::LEDGOFF, 32));
        EXPECT_EQ(ReadCells(shot), "  0.00V  0.000A " "  0.00W    I  O ");
        EXPECT_TRUE(GraphFrm->UGraph->ValuesAt(1).empty()) << "the graph was fed";
        EXPECT_TRUE(DataFlag) << "the arrival is reported by the next tick";
    }
}

TEST(ReadingShape, OnlyTheMetersLayoutShowsFaithfully)
{
    struct Case {
        const char* name;
        const char* text;
        bool voltage, current;
    };
    // A faithful text has five characters: digits around one comma or point, at index 2 for a
    // voltage and index 1 for a current. The signed texts and '1 ,23' have the right length and a
    // well placed mark for a voltage, so they fail on a single character.
    const Case cases[] = {
        {"voltage with a comma", "12,34", true, false},
        {"voltage with a point", "12.34", true, false},
        {"current with a comma", "1,234", false, true},
        {"current with a point", "1.234", false, true},
        {"minus sign", "-1,23", false, false},
        {"plus sign", "+1,23", false, false},
        {"signed current", "-0,50", false, false},
        {"no mark", "99999", false, false},
        {"two marks", "1,2,3", false, false},
        {"short", "1,23", false, false},
        {"long", "12,345", false, false},
        {"empty", "", false, false},
        {"space for a digit", "1 ,23", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShowsVoltageFaithfully(c.text), c.voltage);
        EXPECT_EQ(ShowsCurrentFaithfully(c.text), c.current);
    }
}

TEST_F(RefreshTest, ReadingsTheCellsCannotShowLightTheErrorLamp)
{
    Program program;
    TicksByHand();
    ConnectedFlag = true;
    const std::string sep = DecimalSeparatorText;
    struct Case {
        const char* name;
        std::string voltage, current;
        bool lamp;
        const char* cells;  // the first row, still drawn as designed
    };
    // Characters go to cells by position, and the one where the mark belongs is skipped. '99999'
    // therefore shows as 99.99 and 9.999, and '-1,23' looks like a plain 1.23. In '-0,50' as a
    // current, the 0 is skipped while the sign and the comma land in digit cells, which read back
    // as '?'.
    const Case cases[] = {
        {"plain reading", "12" + sep + "34", "1" + sep + "234", false, " 12.34V  1.234A "},
        {"signs", "-1" + sep + "23", "-0" + sep + "50", true, "  1.23V  ?.?50A "},
        {"no marks", "99999", "99999", true, " 99.99V  9.999A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTexts(c.voltage, c.current);
        DataFlag = true;
        Form1->Timer1Timer(nullptr);
        const QImage shot = program.GrabMain();
        // ErrorFlag is not set by this test, so a lit lamp comes from the tick's own look at the
        // texts.
        EXPECT_TRUE(GlyphShownAt(shot, c.lamp ? Glyph::LEDRON : Glyph::LEDROFF, 33));
        EXPECT_EQ(ReadCells(shot).substr(0, 16), c.cells);
        EXPECT_TRUE(program.errors.empty());
    }
}

}  // namespace
